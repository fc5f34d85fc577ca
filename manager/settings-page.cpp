// The Settings page: on activation the firmware version, the options list from the
// queue's "Configuration" and the energy-saving times; SetTimes sends the times.
#include "manager/settings-page.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTextEdit>

#include <cstdint>
#include <span>
#include <string_view>

#include "cardlang/answer-fields.h"
#include "cardlang/reply-classify.h"
#include "manager/printer-channel.h"
#include "manager/selected-printer.h"
#include "platform/base/byte-order.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace {

constexpr int kVersionLength = 128;
const QColor kAbsent(190, 190, 190);

}  // namespace

SettingsPage::SettingsPage(QWidget* parent) : MyPage(parent) { build_form(); }

void SettingsPage::Activate() {
  dbg_print("<i>SettingsPage::Activate\n");
  show_version();
  refresh_options();
  read_times();
}

// Vers: the text before its ACK; "???" when the exchange failed, the printer answered
// with an error or with nothing.
void SettingsPage::show_version() {
  BYTE reply[kUsbReplySize] = {};
  DWORD count = 0;
  version_.clear();
  if (Fendrano("\x1bVers\r", reply, &count)) {
    const std::span<const std::uint8_t> bytes(reply, count);
    if (orvena::cardlang::classify_reply(bytes).kind != orvena::cardlang::ReplyKind::error) {
      std::string_view text(reinterpret_cast<const char*>(reply), count);
      text = text.substr(0, text.find_first_of(std::string_view("\x06\0", 2)));
      version_ = QString::fromLatin1(text.data(), static_cast<int>(text.size())).left(kVersionLength);
    }
  }
  dbg_print("<808080>firmware version: %s\n", version_.toLatin1().constData());
  version_edit_->setText(version_.isEmpty() ? QStringLiteral("???") : version_);
}

void SettingsPage::refresh_options() {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(selected_printer.name, &printer, &defaults)) {
    dbg_error("OpenPrinter_configuration", 0);
    return;
  }
  BYTE word[4] = {};
  DWORD type = 0, got = 0;
  const DWORD error = GetPrinterDataW(printer, u"Configuration", &type, word, sizeof word, &got);
  ClosePrinter(printer);
  if (error != ERROR_SUCCESS) {
    dbg_print("<FF0000>GetPrinterData() error %d\n", error);
    return;
  }
  // The monitor answers with no bytes when the printer gave no configuration: the list
  // then stays as it was rather than showing every option absent.
  if (got < sizeof word) {
    dbg_print("<FF0000>GetPrinterData(): no configuration from the printer\n");
    return;
  }
  const std::uint32_t flags = orvena::load_le32(word);
  dbg_print("<DD0099>UpdateConfiguration for \"%ws\": Magnetic:%x, Smart:%x, Manual Feeder:%x, Flipover:%x\n",
            selected_printer.name, flags & orvena::cardlang::kConfigMagnetic, flags & orvena::cardlang::kConfigChip,
            flags & orvena::cardlang::kConfigManualFeeder, flags & orvena::cardlang::kConfigFlipOver);

  // The QIRA model has no duplex, chip encoder or laminator.
  const bool qira = version_.contains(QLatin1String("QIRA"));
  options_->clear();
  auto line = [this](const char* option, bool present) {
    options_->setTextColor(present ? QColor(Qt::black) : kAbsent);
    options_->append(QLatin1String(option));
  };
  if (!qira) line("Duplex", (flags & orvena::cardlang::kConfigFlipOver) != 0);
  line("Magnetic Encoder", (flags & orvena::cardlang::kConfigMagnetic) != 0);
  if (!qira) {
    line("Chip Encoder", (flags & orvena::cardlang::kConfigChip) != 0);
    line("Laminator", false);
  }
}

// pGPST: the two-digit sleep and standby minutes; a failed exchange or an answer
// without them leaves the spin boxes as they are.
void SettingsPage::read_times() {
  BYTE reply[kUsbReplySize] = {};
  DWORD count = 0;
  if (!Fendrano("\x1bpGPST\r", reply, &count)) return;
  const std::string_view answer(reinterpret_cast<const char*>(reply), count);
  const auto times = orvena::cardlang::sleep_times(answer);
  const auto sleep = times ? orvena::cardlang::two_digit_value(times->sleep) : std::nullopt;
  const auto standby = times ? orvena::cardlang::two_digit_value(times->standby) : std::nullopt;
  if (!sleep || !standby) {
    dbg_print("<FF0000>no sleep and standby times in the answer\n");
    return;
  }
  dbg_print("sleep time: %.2s, standby time: %.2s\n", times->sleep.data(), times->standby.data());
  sleep_time_->setValue(*sleep);
  standby_time_->setValue(*standby);
}

// pSPST with the two digits of each time; the printer is not asked for a reply.
void SettingsPage::SetTimes() {
  char command[] = "\x1bpSPST 00 00\r";
  const int sleep = sleep_time_->value(), standby = standby_time_->value();
  command[7] = static_cast<char>('0' + sleep / 10 % 10);
  command[8] = static_cast<char>('0' + sleep % 10);
  command[10] = static_cast<char>('0' + standby / 10 % 10);
  command[11] = static_cast<char>('0' + standby % 10);
  dbg_print("<b>SettingsPage::SetTimes</b>(sleep %d, standby %d)\n", sleep, standby);
  if (!Fendrano(command, nullptr, nullptr)) {
    tell(QMessageBox::Critical, QStringLiteral("KO: the times were not sent"),
         QStringLiteral("The printer could not be reached on USB. Check that it is switched on and connected, "
                        "then press the button again."));
  }
}

void SettingsPage::tell(QMessageBox::Icon icon, const QString& text, const QString& advice) {
  QMessageBox box(icon, QStringLiteral("Orvena Printer Manager"), text, QMessageBox::Ok, this);
  if (!advice.isEmpty()) box.setInformativeText(advice);
  box.exec();
}
