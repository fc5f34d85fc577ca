// The status page's behaviour: the two-second poll while visible, the LED and text of
// the selected printer's state, the ribbon type and gauge, and waking the printer.
#include "manager/status-page.h"

#include <QLabel>
#include <QMovie>
#include <QProgressBar>

#include <cstdint>
#include <cstring>

#include "manager/printer-channel.h"
#include "manager/selected-printer.h"
#include "manager/status-display.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace {

// The timer is single-shot and each update re-arms it at its end. A slow update therefore delays
// the next poll instead of stacking polls.
constexpr int kPollMs = 2000;

// The one blinking animation all status pages show; made and started by the first
// status update, it runs for the life of the process.
QMovie* blinking = nullptr;

// The status-query lock for a scope.
class StatusQueryLock {
 public:
  // The section is held for the object's whole scope. Copying is deleted so that it is left
  // exactly once.
  StatusQueryLock() { EnterCriticalSection(status_query_lock()); }
  ~StatusQueryLock() { LeaveCriticalSection(status_query_lock()); }
  StatusQueryLock(const StatusQueryLock&) = delete;
  StatusQueryLock& operator=(const StatusQueryLock&) = delete;
};

}  // namespace

StatusPage::StatusPage(QWidget* parent) : MyPage(parent) {
  // Polling continues only while each updateStatus re-arms this timer, which it skips when the
  // page is hidden.
  poll_.setSingleShot(true);
  connect(&poll_, &QTimer::timeout, this, &StatusPage::updateStatus);
  build_form();
  build_job_list();
}

// The page is shown first so that updateStatus finds it visible and starts the poll.
void StatusPage::Activate() {
  dbg_print("<i>StatusPage::Activate\n");
  show();
  updateStatus();
}

// Without a picture, the LED is left unchanged. Otherwise the movie is detached before the pixmap
// is set, so the still picture is what the label shows.
void StatusPage::show_status(int state, int status) {
  const StatusLook look = status_look(state, status);
  if (look.has_picture) {
    if (look.picture.isEmpty()) {
      led_->setMovie(blinking);
    } else {
      led_->setMovie(nullptr);
      led_->setPixmap(QPixmap(look.picture));
    }
  }
  if (look.has_text) led_text_->setText(look.text);
}

void StatusPage::read_ribbon() {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(selected_printer.name, &printer, &defaults)) {
    dbg_error("OpenPrinter", 0);
    return;
  }
  // Byte 0 must be 1 for a ribbon to be named; bytes 1 and 2 become ribbon_name's ribbon and type.
  BYTE rfid[3] = {};
  DWORD type = 0, got = 0;
  DWORD error = GetPrinterDataW(printer, u"RFID", &type, rfid, sizeof rfid, &got);
  if (error != ERROR_SUCCESS) {
    dbg_print("<FF0000>GetPrinterData(RFID) error %d\n", error);
  } else {
    dbg_print("<808080>RFID: %d %d %d\n", rfid[0], rfid[1], rfid[2]);
    if (rfid[0] != 1) {
      ribb_->setText(QStringLiteral("RFID missing"));
      ribbstatus_->setValue(0);
      ribb_->setEnabled(true);
      ribbstatus_->setEnabled(true);
    } else {
      ribb_->setText(ribbon_name(rfid[1], rfid[2]));
      // If this read fails, the gauge value and its colour keep what the last successful poll set.
      std::uint32_t supplies[2] = {};
      error =
          GetPrinterDataW(printer, u"RFID_supplies", &type, reinterpret_cast<LPBYTE>(supplies), sizeof supplies, &got);
      if (error != ERROR_SUCCESS) {
        dbg_print("<FF0000>GetPrinterData(RFID_supplies) error %d\n", error);
      } else {
        dbg_print("<808080>RFID supplies: %d %d\n", supplies[0], supplies[1]);
        const unsigned value = ribbon_gauge(supplies[0], supplies[1]);
        ribbstatus_->setValue(static_cast<int>(value));
        setStyleSheet(ribbon_gauge_style(value));
      }
    }
  }
  // Reached on every path after a successful open, so the handle is closed exactly once.
  ClosePrinter(printer);
}

void StatusPage::updateStatus() {
  // The movie must exist before show_status can hand it to the LED, which is why it is created at
  // the top of the first update.
  if (!blinking) {
    blinking = new QMovie(QStringLiteral(":/images/blinking.gif"));
    blinking->start();
  }
  {
    // The lock covers the state query and the ribbon read, and is released before the timer is
    // re-armed.
    StatusQueryLock lock;
    dbg_print("StatusPage::updateStatus()\n");
    // The status is preset to unknown. If it is still unknown after the query, the ribbon widgets
    // are shown as unreadable and disabled.
    int status = kStatusUnknown;
    const int state = get_printer_state(selected_printer.name, &status, nullptr);
    show_status(state, status);
    if (status == kStatusUnknown) {
      ribb_->setText(QStringLiteral("RFID ???"));
      ribbstatus_->setValue(0);
      ribb_->setEnabled(false);
      ribbstatus_->setEnabled(false);
    } else {
      read_ribbon();
    }
  }
  // A hidden page returns without re-arming, which ends polling until Activate runs again.
  if (isHidden()) {
    dbg_print("<808080>StatusPage hidden\n");
    return;
  }
  poll_.start(kPollMs);
}

void StatusPage::wakeup() {
  dbg_print("wakeup()\n");
  BYTE reply[kUsbReplySize];
  DWORD count = 0;
  // The button's click lands here; the command goes through Fendrano with room for kUsbReplySize
  // reply bytes.
  Fendrano("\x1bpGSO\r", reply, &count);
}
