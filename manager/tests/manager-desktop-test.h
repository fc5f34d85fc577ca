// The base of the manager's tests that show its main window in their own process on an X
// display (Xvfb): the rig (spooler, language monitor, virtual USB printer), the display,
// and the Qt application on it with the USB printer selected and the status pages made.
// Skipped, with the reason, when a desktop tool is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "langmon/tests/langmon-rig.h"
#include "manager/manager-resources.h"
#include "manager/printer-slots.h"
#include "manager/selected-printer.h"
#include "platform/base/tests/desktop-session.h"
#include "platform/base/tests/qt-test-app.h"

class ManagerDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = orvena::testing::missing_desktop_tool(); !tool.empty())
      GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
  }

  // Starts the rig with the options, the display, and the application named app on it.
  void start_desktop(const char* app, const langmon_test::RigOptions& options = {}) {
    rig_ = std::make_unique<langmon_test::Rig>(options);
    artefacts_ = orvena::testing::artefacts_folder("manager");
    desktop_ = std::make_unique<orvena::testing::DesktopSession>(rig_->root());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    register_manager_resources();
    qt_test_app(app);
    select_printer(u"Card", u"USB001");
    create_status_pages();
  }

  std::unique_ptr<langmon_test::Rig> rig_;
  std::unique_ptr<orvena::testing::DesktopSession> desktop_;  // goes before the rig
  std::string artefacts_;
};
