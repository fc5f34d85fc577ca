// The Settings page on an X display (Xvfb) in the main window, against the real spooler,
// language monitor and virtual USB printer: screenshots during a firmware update (busy
// animation), of its "OK!" and after it (the new version). They stay in the build tree
// (manager/tests/artefacts).
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "langmon/tests/langmon-rig.h"
#include "manager/manager-resources.h"
#include "manager/printer-manager.h"
#include "manager/printer-slots.h"
#include "manager/selected-printer.h"
#include "manager/settings-page.h"
#include "manager/tests/settings-test-support.h"
#include "platform/base/tests/desktop-session.h"
#include "platform/base/tests/qt-test-app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SettingsDesktop, FirmwareUpdateDuringAndAfter) {
  if (const std::string tool = orvena::testing::missing_desktop_tool(); !tool.empty())
    GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
  langmon_test::Rig rig(langmon_test::RigOptions{.vprinter_args = {"--restart-ms", "300"}});
  const std::string artefacts = orvena::testing::artefacts_folder("manager");
  orvena::testing::DesktopSession desktop(rig.root());
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  register_manager_resources();
  qt_test_app("orvenamgr-settings-desktop-test");
  select_printer(u"Card", u"USB001");
  create_status_pages();
  SettingsPage::set_restart_wait(2000ms);

  PrinterManager window(1000, 600);
  window.show();
  window.changePage(kSettingsPage);
  auto* page = qobject_cast<SettingsPage*>(window.pages()->currentWidget());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(process_until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }))
      << "the main window did not show";
  window.repaint();
  EXPECT_TRUE(desktop.screenshot(artefacts + "/settings-page.png"));

  int busy_ticks = 0;
  bool during = false;
  BoxAnswerer answerer(
      [&](const Box&) {
        QWidget* box = QApplication::activeModalWidget();
        EXPECT_TRUE(process_until([&] { return box->windowHandle() && box->windowHandle()->isExposed(); }))
            << "the message box did not show";
        box->repaint();
        EXPECT_TRUE(desktop.screenshot(artefacts + "/settings-firmware-ok.png"));
      },
      [&] {
        // A few ticks into the update the animation has drawn some frames.
        if (!during && page->updating() && ++busy_ticks == 30) {
          during = desktop.screenshot(artefacts + "/settings-firmware-during.png");
        }
      });
  page->update_firmware(QString::fromStdString(firmware_file(rig.root(), "3.2.0", 100000)));
  EXPECT_TRUE(during) << "no screenshot during the update";
  ASSERT_EQ(answerer.boxes().size(), 1u);
  EXPECT_EQ(answerer.boxes()[0].text, "OK!");
  EXPECT_EQ(page->findChild<QLineEdit*>("lineEdit")->text(), QStringLiteral("Solvanta 3.2.0"));
  window.repaint();
  EXPECT_TRUE(desktop.screenshot(artefacts + "/settings-firmware-after.png"));
}

}  // namespace
