// orvenamgr end to end on an X display with a real tray host (trayer), the real spooler,
// language monitor and virtual USB printer: the icon, its menu and the main window
// opened by a double click; one manager per user (a new one ends the running one, a
// program whose name differs in case is left alone); a hung status query restarting the
// manager through its watchdog; no tray at all. Screenshots stay in the build tree
// (manager/tests/artefacts).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
using orvena::testing::find_windows;
using orvena::testing::spawn_program;
using orvena::testing::wait_until;
using orvena::testing::xdotool;

const char kMainWindow[] = "^Orvena Printer Manager - ver 1\\.11 \\(03sep14\\)$";

// The process has ended (reaped here when it is our child).
bool ended(pid_t pid) {
  int status = 0;
  const pid_t got = waitpid(pid, &status, WNOHANG);
  return got == pid || (got < 0 && kill(pid, 0) != 0);
}

class OrvenamgrDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = orvena::testing::missing_desktop_tool(); !tool.empty())
      GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
    rig_ = std::make_unique<langmon_test::Rig>();
    artefacts_ = orvena::testing::artefacts_folder("manager");
    unsetenv("QT_QPA_PLATFORM");
    desktop_ = std::make_unique<DesktopSession>(rig_->root());
  }

  void TearDown() override {
    for (pid_t& pid : managers_) {
      if (pid > 0 && !ended(pid)) orvena::testing::stop_program(pid);
    }
    desktop_.reset();  // the display goes: a manager the watchdog started ends with it
    rig_.reset();
  }

  pid_t start_manager(const std::string& program = ORVENAMGR_PATH) {
    const pid_t pid = spawn_program({program});
    managers_.push_back(pid);
    return pid;
  }

  // The manager's tray icon (its visible window).
  std::string icon_of(pid_t pid) {
    std::string icon;
    wait_until([&] { return !(icon = find_window({"--pid", std::to_string(pid)})).empty(); });
    return icon;
  }

  void screenshot(const std::string& name) {
    EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/" + name)) << "no screenshot " << name;
  }

  std::unique_ptr<langmon_test::Rig> rig_;
  std::unique_ptr<DesktopSession> desktop_;
  std::string artefacts_;
  std::vector<pid_t> managers_;
};

TEST_F(OrvenamgrDesktop, WithoutATrayItSaysSoAndEnds) {
  const pid_t manager = start_manager();
  std::string box;
  ASSERT_TRUE(wait_until([&] {
    return !(box = find_window({"--name", "^Systray$"})).empty();
  })) << "no \"Systray\" message without a tray host";
  screenshot("orvenamgr-no-systray.png");
  xdotool({"windowfocus", "--sync", box});
  xdotool({"key", "Return"});
  pid_t waited = manager;
  EXPECT_EQ(orvena::testing::wait_program(waited), 1);
  managers_.clear();
}

TEST_F(OrvenamgrDesktop, IconMenuAndDoubleClickOpenTheStatusPage) {
  desktop_->start_tray_host();
  const pid_t manager = start_manager();
  const std::string icon = icon_of(manager);
  ASSERT_FALSE(icon.empty()) << "the tray icon did not show within 30 s";
  xdotool({"mousemove", "--window", icon, "8", "8", "click", "3"});
  ASSERT_TRUE(wait_until([&] {
    return find_windows({"--pid", std::to_string(manager)}).size() >= 2;
  })) << "the tray menu did not open";
  screenshot("orvenamgr-tray-menu.png");
  xdotool({"key", "Escape"});
  ASSERT_TRUE(wait_until([&] { return find_windows({"--pid", std::to_string(manager)}).size() == 1; }));

  xdotool({"mousemove", "--window", icon, "8", "8", "click", "--repeat", "2", "--delay", "80", "1"});
  std::string window;
  ASSERT_TRUE(wait_until([&] {
    return !(window = find_window({"--name", kMainWindow})).empty();
  })) << "a double click did not open the main window";
  // The Status page of the one printer: its name and its state from the printer.
  ASSERT_TRUE(wait_until([&] { return rig_->trace().text().find("sending GET_LED_STATUS") != std::string::npos; }))
      << "the status page asked the printer nothing";
  const auto geometry = orvena::testing::run_program({"/usr/bin/xdotool", "getwindowgeometry", window}).output;
  EXPECT_NE(geometry.find("1000x600"), std::string::npos) << geometry;
  screenshot("orvenamgr-status-page.png");
}

TEST_F(OrvenamgrDesktop, ANewManagerEndsTheRunningOneButNotAnotherProgram) {
  desktop_->start_tray_host();
  // The same program under a name that differs only in case.
  const std::string other = rig_->root() + "/OrvenaMgr";
  fs::copy_file(ORVENAMGR_PATH, other);
  const pid_t stranger = start_manager(other);
  ASSERT_FALSE(icon_of(stranger).empty()) << "OrvenaMgr showed no icon";
  const pid_t first = start_manager();
  ASSERT_FALSE(icon_of(first).empty()) << "the first manager showed no icon";
  const pid_t second = start_manager();
  ASSERT_FALSE(icon_of(second).empty()) << "the second manager showed no icon";
  EXPECT_TRUE(wait_until([&] { return ended(first); })) << "the first manager still runs";
  EXPECT_FALSE(ended(stranger)) << "a program named OrvenaMgr was ended";
  EXPECT_FALSE(ended(second));
  screenshot("orvenamgr-second-instance.png");
}

TEST_F(OrvenamgrDesktop, HungStatusQueryRestartsTheManagerThroughItsWatchdog) {
  desktop_->start_tray_host();
  const pid_t hung = start_manager();
  const std::string icon = icon_of(hung);
  ASSERT_FALSE(icon.empty()) << "the tray icon did not show within 30 s";
  rig_->ctl("silence on");
  // Listing the printers asks the silent printer its serial number: the query hangs.
  xdotool({"mousemove", "--window", icon, "8", "8", "click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(wait_until([&] { return ended(hung); }, 40s)) << "the hung manager was not replaced";
  // The printer answers again: a fresh manager whose own first query hung as well would be
  // replaced in turn, every few seconds, for as long as the printer stays silent.
  rig_->ctl("silence off");
  std::string fresh;
  ASSERT_TRUE(wait_until([&] {
    return !(fresh = find_window({"--classname", "orvenamgr"})).empty();
  })) << "no fresh manager showed its icon";
  const auto pid = orvena::testing::run_program({"/usr/bin/xdotool", "getwindowpid", fresh}).output;
  EXPECT_NE(std::atoi(pid.c_str()), hung);
  screenshot("orvenamgr-after-watchdog.png");
  if (const int fresh_pid = std::atoi(pid.c_str()); fresh_pid > 0) kill(fresh_pid, SIGTERM);
}

}  // namespace
