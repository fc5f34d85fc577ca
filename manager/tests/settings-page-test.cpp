// The Settings page against the real spooler, language monitor and virtual USB printer:
// the version, options and energy-saving times it shows and sends, the firmware update
// with its busy animation, the files it refuses before sending anything, and its
// failure texts for a printer that answers with errors, stops taking data or is
// unplugged during the transfer.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "langmon/tests/langmon-rig.h"
#include "manager/manager-resources.h"
#include "manager/selected-printer.h"
#include "manager/settings-page.h"
#include "manager/tests/printer-stack-test.h"
#include "manager/tests/settings-test-support.h"
#include "platform/base/tests/qt-test-app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The options list: each line with whether it is drawn black (present) or grey.
std::vector<std::pair<std::string, bool>> options_shown(QTextEdit* list) {
  // Walks the document's blocks in order and skips empty ones. Each line is judged by the
  // foreground colour of its first fragment. Any colour other than black or the grey 190,190,190
  // fails the test, but the line is still listed, marked as not present.
  std::vector<std::pair<std::string, bool>> lines;
  for (QTextBlock block = list->document()->begin(); block.isValid(); block = block.next()) {
    if (block.text().isEmpty()) continue;
    const QColor colour = block.begin().fragment().charFormat().foreground().color();
    EXPECT_TRUE(colour == QColor(Qt::black) || colour == QColor(190, 190, 190)) << colour.name().toStdString();
    lines.emplace_back(block.text().toStdString(), colour == QColor(Qt::black));
  }
  return lines;
}

// Both suites share this fixture, but each starts its own stack with its own virtual printer
// arguments. PrinterStackTest clears the printer's faults and selects the USB printer before every
// test, so one test's injected failures or stalls do not reach the next.
class SettingsFixture : public PrinterStackTest {
 protected:
  // Sets the page's restart wait to 1500 ms for every test of the suite, longer than the 200 ms
  // restart the main suite asks of the virtual printer.
  static void start(std::vector<std::string> vprinter_args) {
    start_stack("orvenamgr-settings-test", std::move(vprinter_args));
    SettingsPage::set_restart_wait(1500ms);
  }

  // Widgets are looked up by object name on each call, so a widget renamed in the page makes these
  // return null.
  QLineEdit* version(SettingsPage& page) { return page.findChild<QLineEdit*>("lineEdit"); }
  QSpinBox* spin(SettingsPage& page, const char* name) { return page.findChild<QSpinBox*>(name); }
  QTextEdit* options(SettingsPage& page) { return page.findChild<QTextEdit*>("textEdit"); }

  // The printer's log.
  std::string printer_log() { return orvena::testing::read_file(rig_->out_dir() + "/log.jsonl"); }
  // The firmware images the printer has installed so far.
  int firmware_updates() {
    // Counts firmware_update events over the whole log, restarting each search one character past
    // the last hit so no event is counted twice. Tests take the count before acting and compare it
    // afterwards, so updates from earlier tests do not matter.
    const std::string log = printer_log();
    int count = 0;
    for (auto at = log.find("\"event\":\"firmware_update\""); at != std::string::npos;
         at = log.find("\"event\":\"firmware_update\"", at + 1))
      ++count;
    return count;
  }
};

class SettingsPageTest : public SettingsFixture {
 protected:
  // A printer with magnetic and chip encoders and a flip-over station, restarting fast.
  static void SetUpTestSuite() { start({"--restart-ms", "200"}); }
};

// Checks what Activate reads back from this suite's printer: the version text, both energy times,
// and the four options in order. The laminator is grey because the printer was started without
// one.
TEST_F(SettingsPageTest, ActivateShowsTheVersionTheOptionsAndTheTimes) {
  SettingsPage page;
  EXPECT_EQ(page.size(), QSize(847, 615));
  page.Activate();
  EXPECT_EQ(version(page)->text(), QStringLiteral("Solvanta 2.1.4"));
  EXPECT_EQ(spin(page, "sleep_time")->value(), 10);
  EXPECT_EQ(spin(page, "standby_time")->value(), 30);
  const std::vector<std::pair<std::string, bool>> all{
      {"Duplex", true}, {"Magnetic Encoder", true}, {"Chip Encoder", true}, {"Laminator", false}};
  EXPECT_EQ(options_shown(options(page)), all);
}

// Each case sets both spin boxes, clicks one of the two buttons and waits until the last command
// is pSPST with both times as two digits. So 5 and 30 go out as pSPST 05 30, and 12 and 7 as pSPST
// 12 07. Either button sends both times.
TEST_F(SettingsPageTest, EnergyTimesGoOutAsTwoDigitsAndThePrinterReportsThemBack) {
  SettingsPage page;
  const struct {
    int sleep, standby;
    const char* button;
    const char* sleep_field;
    const char* standby_field;
  } cases[] = {
      {5, 30, "sleep", "05", "30"},
      {0, 99, "standby", "00", "99"},
      {12, 7, "sleep", "12", "07"},
  };
  for (const auto& c : cases) {
    spin(page, "sleep_time")->setValue(c.sleep);
    spin(page, "standby_time")->setValue(c.standby);
    page.findChild<QToolButton*>(c.button)->click();
    const std::string expected = std::string("pSPST ") + c.sleep_field + " " + c.standby_field;
    EXPECT_TRUE(orvena::testing::wait_until([&] {
      const auto commands = rig_->commands();
      return !commands.empty() && commands.back().text() == expected;
    })) << "the printer did not get "
        << expected;
    // 77 is set first so the values Activate shows can only have come from the printer, not from
    // spin boxes left unchanged.
    spin(page, "sleep_time")->setValue(77);
    spin(page, "standby_time")->setValue(77);
    page.Activate();
    EXPECT_EQ(spin(page, "sleep_time")->value(), c.sleep) << "the printer did not keep the sleep time";
    EXPECT_EQ(spin(page, "standby_time")->value(), c.standby) << "the printer did not keep the standby time";
  }
}

// The page is shown so its busy label can become visible. On each tick during the update, the
// answerer's callback checks that events are processed, that the animation runs and that the
// update button stays disabled.
TEST_F(SettingsPageTest, AFirmwareFileUpdatesTheVersionShownWhileTheWindowStaysAlive) {
  SettingsPage page;
  page.show();
  page.Activate();
  const std::string file = firmware_file(rig_->root(), "3.0.9", 200000);
  int ticks_while_busy = 0;
  bool animated = false;
  BoxAnswerer answerer({}, [&] {
    if (!page.updating()) return;
    ++ticks_while_busy;
    auto* busy = page.findChild<QLabel*>("busy");
    animated = animated || (busy && busy->isVisible() && busy->movie() && busy->movie()->state() == QMovie::Running);
    EXPECT_FALSE(page.findChild<QPushButton*>("fw_update")->isEnabled()) << "a second update could start";
  });
  // The assertions below rely on update_firmware returning only once the update and its message
  // box are over.
  page.update_firmware(QString::fromStdString(file));
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].text, "OK!");
  EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Information);
  EXPECT_EQ(answerer.boxes()[0].title, "Orvena Printer Manager");
  EXPECT_EQ(version(page)->text(), QStringLiteral("Solvanta 3.0.9"));
  EXPECT_GT(ticks_while_busy, 10) << "the window did not process events during the update";
  EXPECT_TRUE(animated) << "no busy animation ran during the update";
  EXPECT_EQ(page.findChild<QLabel*>("busy"), nullptr) << "the busy animation outlived the update";
  EXPECT_TRUE(page.findChild<QPushButton*>("fw_update")->isEnabled());
  // The printer took an image of the file's size less its 16-byte header, and restarted.
  const std::string log = printer_log();
  // firmware_file writes a 16-byte header ("DCODE " plus 10 bytes) before the image. A 200000-byte
  // image therefore makes a 200016-byte file, and the log must show 200000 bytes.
  EXPECT_NE(log.find("\"bytes\":" + std::to_string(fs::file_size(file) - 16)), std::string::npos);
  EXPECT_NE(log.find("\"event\":\"restarted\""), std::string::npos);
}

// Every case must end in exactly one critical box with the expected text and advice. No command
// may be sent and no firmware installed. The command count is taken before each case; the update
// count is taken before all of them.
TEST_F(SettingsPageTest, BadFilesAreRefusedBeforeAnythingIsSent) {
  SettingsPage page;
  const std::string folder = rig_->root() + "/files";
  fs::create_directories(folder);
  // Writes the bytes as given and returns the path. The cases cover a wrong magic, an empty file
  // and a header cut at 10 of its 16 bytes.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    return folder + "/" + name;
  };
  const std::string huge = folder + "/huge.bin";
  { std::ofstream(huge, std::ios::binary) << "DCODE "; }
  fs::resize_file(huge, 0x100000000ull + 16 + 1);  // sparse: one byte more than the length field can say
  const int updates = firmware_updates();
  const struct {
    std::string path, text, advice;
  } cases[] = {
      {write("other.bin", "DCODX 0123456789firmware"), "bad file", "does not begin with \"DCODE \""},
      {write("empty.bin", ""), "bad file", "does not begin with \"DCODE \""},
      {write("cut.bin", "DCODE 0123"), "bad file", "holds 10 bytes, fewer than the 16"},
      {huge, "bad file", "too large"},
      {folder + "/missing.bin", "cannot read the file", "Check that it exists"},
      {folder, "cannot read the file", "it is a folder"},
  };
  for (const auto& c : cases) {
    const std::size_t commands = rig_->commands().size();
    BoxAnswerer answerer;
    page.update_firmware(QString::fromStdString(c.path));
    ASSERT_EQ(answerer.boxes().size(), 1u) << c.path;
    EXPECT_EQ(answerer.boxes()[0].text, c.text) << c.path;
    EXPECT_NE(answerer.boxes()[0].advice.find(c.advice), std::string::npos) << answerer.boxes()[0].advice;
    EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Critical) << c.path;
    EXPECT_EQ(rig_->commands().size(), commands) << c.path << ": something went to the printer";
  }
  EXPECT_EQ(firmware_updates(), updates);
}

TEST_F(SettingsPageTest, ErrorAnswersLeaveTheFieldsAndShowNoVersion) {
  SettingsPage page;
  page.Activate();
  const auto options_before = options_shown(options(page));
  spin(page, "sleep_time")->setValue(42);
  spin(page, "standby_time")->setValue(43);
  rig_->ctl("fail 6 every 1 Vers");  // "Vers 0" too: the configuration fails
  rig_->ctl("fail 2 every 1 pGPST");
  page.Activate();
  EXPECT_EQ(version(page)->text(), QStringLiteral("???"));
  EXPECT_EQ(spin(page, "sleep_time")->value(), 42);
  EXPECT_EQ(spin(page, "standby_time")->value(), 43);
  EXPECT_EQ(options_shown(options(page)), options_before) << "a failed configuration read changed the list";
}

// The printer stalls, so the transfer cannot finish. The box callback ends the stall once the
// failure is shown. The whole call must end within 15 s, with the old version still shown and
// nothing installed.
TEST_F(SettingsPageTest, APrinterThatStopsTakingDataFailsTheTransferInBoundedTime) {
  SettingsPage page;
  page.Activate();
  const QString before = version(page)->text();
  const int updates = firmware_updates();
  rig_->ctl("stall on");
  BoxAnswerer answerer([&](const Box&) { rig_->ctl("stall off"); });
  const auto start = std::chrono::steady_clock::now();
  // 4 << 20 makes a 4194304-byte image.
  page.update_firmware(QString::fromStdString(firmware_file(rig_->root(), "4.0.0", 4 << 20)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].text, "Firmware update failed");
  EXPECT_NE(answerer.boxes()[0].advice.find("stopped taking data"), std::string::npos);
  EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(version(page)->text(), before) << "the old firmware answers on";
  EXPECT_EQ(firmware_updates(), updates) << "a part of an image was installed";
}

// The stall holds the transfer in a write. The tick callback unplugs the printer once, while the
// page is updating and the rig's status reports one held download. The box callback then powers
// the printer back on and ends the stall.
TEST_F(SettingsPageTest, APrinterUnpluggedDuringTheTransferEndsItWithItsFailureText) {
  SettingsPage page;
  const int updates = firmware_updates();
  rig_->ctl("stall on");  // the transfer stays in its write until the unplug
  bool unplugged = false;
  BoxAnswerer answerer(
      [&](const Box&) {
        rig_->ctl("power on");
        rig_->ctl("stall off");
      },
      [&] {
        if (!unplugged && page.updating() && rig_->ctl("status").find("\"downloads_held\":1") != std::string::npos) {
          rig_->ctl("power off");
          unplugged = true;
        }
      });
  page.update_firmware(QString::fromStdString(firmware_file(rig_->root(), "5.0.0", 4 << 20)));
  EXPECT_TRUE(unplugged) << "the transfer ended before the unplug";
  // At least one box is required rather than exactly one; only the first must carry the failure
  // text.
  ASSERT_GE(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].text, "Firmware update failed");
  EXPECT_NE(answerer.boxes()[0].advice.find("broke off"), std::string::npos) << answerer.boxes()[0].advice;
  EXPECT_EQ(firmware_updates(), updates);
}

// A second suite with its own stack and other printer arguments, so its tests see a printer with a
// different set of options.
class SettingsPageQira : public SettingsFixture {
 protected:
  // The model without duplex, chip encoder and laminator, here also without magnetic encoder.
  static void SetUpTestSuite() { start({"--model", "QIRA", "--no-magnetic"}); }
};

// Only the magnetic encoder is listed, drawn grey; options this model lacks are left out of the
// list altogether.
TEST_F(SettingsPageQira, OnlyTheMagneticEncoderIsListed) {
  SettingsPage page;
  page.Activate();
  EXPECT_EQ(version(page)->text(), QStringLiteral("QIRA 2.1.4"));
  const std::vector<std::pair<std::string, bool>> only{{"Magnetic Encoder", false}};
  EXPECT_EQ(options_shown(options(page)), only);
}

}  // namespace
