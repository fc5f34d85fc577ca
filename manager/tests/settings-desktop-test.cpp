// The Settings page on an X display (Xvfb) in the main window, against the real spooler,
// language monitor and virtual USB printer: screenshots during a firmware update (busy
// animation), of its "OK!" and after it (the new version). They stay in the build tree
// (manager/tests/artefacts).
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "manager/printer-manager.h"
#include "manager/printer-slots.h"
#include "manager/settings-page.h"
#include "manager/tests/manager-desktop-test.h"
#include "manager/tests/settings-test-support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using SettingsDesktop = ManagerDesktopTest;

TEST_F(SettingsDesktop, FirmwareUpdateDuringAndAfter) {
  start_desktop("orvenamgr-settings-desktop-test", langmon_test::RigOptions{.vprinter_args = {"--restart-ms", "300"}});
  SettingsPage::set_restart_wait(2000ms);

  PrinterManager window(1000, 600);
  window.show();
  window.changePage(kSettingsPage);
  auto* page = qobject_cast<SettingsPage*>(window.pages()->currentWidget());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(process_until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }))
      << "the main window did not show";
  window.repaint();
  EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/settings-page.png"));

  int busy_ticks = 0;
  bool during = false;
  BoxAnswerer answerer(
      [&](const Box&) {
        QWidget* box = QApplication::activeModalWidget();
        EXPECT_TRUE(process_until([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }))
            << "the message box did not show";
        box->repaint();
        EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/settings-firmware-ok.png"));
      },
      [&] {
        // A few ticks into the update the animation has drawn some frames.
        if (!during && page->updating() && ++busy_ticks == 30) {
          during = desktop_->screenshot(artefacts_ + "/settings-firmware-during.png");
        }
      });
  page->update_firmware(QString::fromStdString(firmware_file(rig_->root(), "3.2.0", 100000)));
  EXPECT_TRUE(during) << "no screenshot during the update";
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].text, "OK!");
  EXPECT_EQ(page->findChild<QLineEdit*>("lineEdit")->text(), QStringLiteral("Solvanta 3.2.0"));
  window.repaint();
  EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/settings-firmware-after.png"));
}

}  // namespace
