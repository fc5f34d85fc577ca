// The colour test card end to end on an X display with a real tray host, spooler,
// language monitor and virtual USB printer: the main window opened from the tray, the
// Maintenance page chosen with the mouse, "Graphic" pressed; the job runs through the
// spooler and the printer pictures the card. Screenshots and the printer's picture of
// the card stay in the build tree (manager/tests/artefacts).
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "langmon/tests/langmon-rig.h"
#include "platform/base/tests/desktop-session.h"
#include "platform/base/tests/test-process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvena::testing::DesktopSession;
using orvena::testing::find_window;
using orvena::testing::wait_until;
using orvena::testing::xdotool;

const char kMainWindow[] = "^Orvena Printer Manager - ver 1\\.11 \\(03sep14\\)$";

// Where the main window's widgets are, from its top left corner: the third page button
// (Maintenance) in the button column, and "Graphic" at the top of the page.
const char* const kMaintenanceButton[] = {"60", "280"};
const char* const kGraphicButton[] = {"220", "70"};

class MaintenanceDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = orvena::testing::missing_desktop_tool(); !tool.empty())
      GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
    rig_ = std::make_unique<langmon_test::Rig>();
    manager_trace_ = std::make_unique<langmon_test::TraceLog>("Printer Manager");
    artefacts_ = std::string(std::getenv("ORVENA_BUILD_DIR") ? std::getenv("ORVENA_BUILD_DIR") : ".") +
                 "/manager/tests/artefacts";
    fs::create_directories(artefacts_);
    unsetenv("QT_QPA_PLATFORM");
    desktop_ = std::make_unique<DesktopSession>(rig_->root());
  }

  void TearDown() override {
    if (manager_ > 0) orvena::testing::stop_program(manager_);
    desktop_.reset();
    manager_trace_.reset();
    rig_.reset();
  }

  void screenshot(const std::string& name) {
    EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/" + name)) << "no screenshot " << name;
  }
  bool traced(const std::string& text) {
    return wait_until([&] { return manager_trace_->text().find(text) != std::string::npos; }, 60s);
  }

  std::unique_ptr<langmon_test::Rig> rig_;
  std::unique_ptr<langmon_test::TraceLog> manager_trace_;
  std::unique_ptr<DesktopSession> desktop_;
  std::string artefacts_;
  pid_t manager_ = -1;
};

TEST_F(MaintenanceDesktop, TheTestCardPrintsFromTheMaintenancePage) {
  desktop_->start_tray_host();
  manager_ = orvena::testing::spawn_program({ORVENAMGR_PATH});
  std::string icon;
  ASSERT_TRUE(wait_until([&] {
    return !(icon = find_window({"--pid", std::to_string(manager_)})).empty();
  })) << "the tray icon did not show";
  xdotool({"mousemove", "--window", icon, "8", "8", "click", "--repeat", "2", "--delay", "80", "1"});
  std::string window;
  ASSERT_TRUE(wait_until([&] {
    return !(window = find_window({"--name", kMainWindow})).empty();
  })) << "a double click did not open the main window";
  ASSERT_TRUE(traced("changing to page 1")) << "the main window did not show its Status page";

  xdotool({"mousemove", "--window", window, kMaintenanceButton[0], kMaintenanceButton[1], "click", "1"});
  ASSERT_TRUE(traced("MaintenancePage::Activate")) << "the Maintenance page did not open";
  ASSERT_TRUE(wait_until([&] {
    for (const auto& c : rig_->commands())
      if (c.mnemonic == "pGCP") return true;
    return false;
  })) << "the page did not read the cleaning counters";
  screenshot("maintenance-page.png");

  xdotool({"mousemove", "--window", window, kGraphicButton[0], kGraphicButton[1], "click", "1"});
  ASSERT_TRUE(traced("created document ")) << "pressing Graphic made no job";
  std::vector<std::string> pictures;
  ASSERT_TRUE(wait_until([&] { return !(pictures = rig_->pictures()).empty(); }, 120s))
      << "the printer pictured no card";
  for (const std::string& picture : pictures)
    fs::copy_file(picture, artefacts_ + "/test-card-" + fs::path(picture).filename().string(),
                  fs::copy_options::overwrite_existing);
  screenshot("maintenance-test-card-printed.png");
  for (const auto& c : rig_->commands()) EXPECT_EQ(c.error, 0) << c.text();
}

}  // namespace
