// The job and error pop-ups end to end on an X display with a tray host, the real
// spooler, language monitor and virtual USB printer with injected faults: a two-card
// job's progress pop-up, the error pop-up answered with its buttons (clicked with
// xdotool), a switch-off during the question, the status pop-up of a printer plugged
// in, and the tray's "Popup Print Errors" switch. Screenshots of every pop-up stay in the
// build tree (manager/tests/artefacts).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "langmon/tests/langmon-rig.h"
#include "platform/base/tests/desktop-session.h"
#include "platform/base/tests/test-process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvena::testing::DesktopSession;
using orvena::testing::find_window;
using orvena::testing::run_program;
using orvena::testing::spawn_program;
using orvena::testing::wait_until;
using orvena::testing::xdotool;

// Where the answer buttons of an error pop-up are: a column at its right, from the top,
// inside the layout margin (the style's 9 pixels and the shadow's 20).
constexpr int kMargin = 29;
constexpr int kButtonWidth = 100, kButtonHeight = 80;
constexpr int kButtonSpacing = 6;

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry_of(const std::string& window) {
  Geometry g;
  const std::string shell = run_program({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window}).output;
  for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
    const auto at = shell.find(key);
    const int value = at == std::string::npos ? 0 : std::atoi(shell.c_str() + at + std::strlen(key));
    if (key[0] == 'X') g.x = value;
    if (key[0] == 'Y') g.y = value;
    if (key[0] == 'W') g.width = value;
    if (key[0] == 'H') g.height = value;
  }
  return g;
}

class PopupsDesktop : public ::testing::Test {
 protected:
  void start(const std::string& scenario) {
    if (const std::string tool = orvena::testing::missing_desktop_tool(); !tool.empty())
      GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
    rig_ = std::make_unique<langmon_test::Rig>(langmon_test::RigOptions{.scenario = scenario});
    artefacts_ = orvena::testing::artefacts_folder("manager");
    unsetenv("QT_QPA_PLATFORM");
    desktop_ = std::make_unique<DesktopSession>(rig_->root());
    desktop_->start_tray_host();
    manager_ = spawn_program({ORVENAMGR_PATH});
    // The manager is ready for jobs once it has made the queue's alert event.
    const std::string alert = std::string("/dev/shm/") + std::getenv("ORVENA_NS") + ".Global.Card_eve_alert";
    ASSERT_TRUE(wait_until([&] { return fs::exists(alert); })) << "the manager made no alert event for Card";
  }

  void TearDown() override {
    if (manager_ > 0) orvena::testing::stop_program(manager_);
    desktop_.reset();
    rig_.reset();
  }

  std::string wait_window(const std::string& title, std::chrono::milliseconds timeout = 30s) {
    std::string window;
    wait_until([&] { return !(window = find_window({"--name", "^" + title + "$"})).empty(); }, timeout);
    return window;
  }

  bool window_gone(const std::string& title) {
    return wait_until([&] { return find_window({"--name", "^" + title + "$"}).empty(); });
  }

  void screenshot(const std::string& name) {
    // The fade-in takes two seconds; the picture is taken once the pop-up has settled.
    wait_until([] { return false; }, 2200ms);
    EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/" + name)) << "no screenshot " << name;
  }

  // Clicks the error pop-up's answer button at position slot (0 the top one).
  void click_answer(const std::string& window, int slot) {
    const Geometry g = geometry_of(window);
    const int x = g.width - kMargin - kButtonWidth / 2;
    const int y = kMargin + slot * (kButtonHeight + kButtonSpacing) + kButtonHeight / 2;
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
  }

  std::unique_ptr<langmon_test::Rig> rig_;
  std::unique_ptr<DesktopSession> desktop_;
  std::string artefacts_;
  pid_t manager_ = -1;
};

TEST_F(PopupsDesktop, TwoCardJobShowsProgressAndRibbonOutRetryPrintsIt) {
  // Slow replies keep the job on screen long enough to be seen.
  start("fail 13 1 Prp 0 0\ndelay 150");
  const unsigned id = rig_->print(langmon_test::sample_card_job(rig_->root()), 2);
  ASSERT_NE(id, 0u);
  ASSERT_FALSE(wait_window("mondiso_job").empty()) << "no job pop-up";
  const std::string error = wait_window("mondiso_error");
  ASSERT_FALSE(error.empty()) << "no error pop-up for error 13";
  screenshot("popup-error-13.png");
  ASSERT_TRUE(rig_->trace().wait_for("wait_user_event():</> in")) << "the monitor did not see the pop-up's ack";
  click_answer(error, 1);  // ABORT, RETRY
  ASSERT_TRUE(rig_->trace().wait_for("retry selected by user")) << "RETRY did not reach the monitor";
  EXPECT_TRUE(window_gone("mondiso_error"));
  // The restarted job prints both cards; its pop-up shows the progress.
  ASSERT_FALSE(wait_window("mondiso_job").empty());
  screenshot("popup-job.png");
  ASSERT_TRUE(wait_until([&] { return rig_->job_gone(id); }, 60s)) << "the restarted job did not end";
  EXPECT_TRUE(rig_->job_succeeded(id));
  EXPECT_TRUE(window_gone("mondiso_job")) << "the job pop-up outlived its job";
}

// Each answer button sets its own event; the monitor acts on it.
struct AnswerCase {
  const char* name;
  const char* scenario;
  int slot;  // the button's place in the column
  const char* monitor_line;
  bool printed;
};

TEST_F(PopupsDesktop, AnswerButtonsReachTheMonitor) {
  const AnswerCase cases[] = {
      {"hopper-full-continue", "fail 84 1 mCM 2 7", 1, "continue selected by user", true},  // ABORT, CONTINUE
      {"ribbon-out-abort", "fail 13 1 Prp 0 0", 0, "abort from user or from timeout", false},
  };
  start("");
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    rig_->ctl(c.scenario);
    const unsigned id = rig_->print(langmon_test::sample_card_job(rig_->root()));
    ASSERT_NE(id, 0u);
    const std::string error = wait_window("mondiso_error");
    ASSERT_FALSE(error.empty()) << "no error pop-up";
    screenshot(std::string("popup-") + c.name + ".png");
    ASSERT_TRUE(rig_->trace().wait_for("wait_user_event():</> in")) << "the monitor did not see the pop-up's ack";
    click_answer(error, c.slot);
    EXPECT_TRUE(rig_->trace().wait_for(c.monitor_line)) << "the answer did not reach the monitor";
    EXPECT_TRUE(window_gone("mondiso_error"));
    ASSERT_TRUE(wait_until([&] { return rig_->job_gone(id); })) << "the job did not end";
    EXPECT_EQ(rig_->job_succeeded(id), c.printed);
    ASSERT_TRUE(window_gone("mondiso_job")) << "the job pop-up outlived its job";
  }
}

TEST_F(PopupsDesktop, SwitchingThePrinterOffDuringTheQuestionClosesIt) {
  start("fail 13 1 Prp 0 0");
  const unsigned id = rig_->print(langmon_test::sample_card_job(rig_->root()));
  ASSERT_FALSE(wait_window("mondiso_error").empty()) << "no error pop-up";
  ASSERT_TRUE(rig_->trace().wait_for("wait_user_event():</> in"));
  rig_->ctl("power off");
  ASSERT_TRUE(rig_->trace().wait_for("abort due to switch-off"));
  EXPECT_TRUE(window_gone("mondiso_error")) << "the switch-off did not close the question";
  ASSERT_TRUE(wait_until([&] { return rig_->job_gone(id); }));
  EXPECT_FALSE(rig_->job_succeeded(id));
}

TEST_F(PopupsDesktop, APrinterPluggedInWithItsCoverOpenShowsItsStatusUntilClosed) {
  start("set cover-open");
  rig_->replace_printer();  // unplugged and plugged in again
  const std::string status = wait_window("mondiso_error");
  ASSERT_FALSE(status.empty()) << "no status pop-up for the printer plugged in";
  screenshot("popup-status-cover-open.png");
  rig_->ctl("clear cover-open");
  EXPECT_TRUE(window_gone("mondiso_error")) << "closing the cover did not close the status pop-up";
}

TEST_F(PopupsDesktop, UncheckingPopupPrintErrorsSuppressesTheNextErrorPopup) {
  start("");
  std::string icon;
  ASSERT_TRUE(wait_until([&] { return !(icon = find_window({"--pid", std::to_string(manager_)})).empty(); }));
  // The menu: Printer Manager, (Where To Buy, disabled), Popup Print Errors, ...
  const auto toggle_errors = [&] {
    xdotool({"mousemove", "--window", icon, "8", "8", "click", "3"});
    ASSERT_TRUE(wait_until([&] {
      return orvena::testing::find_windows({"--pid", std::to_string(manager_)}).size() >= 2;
    })) << "the tray menu did not open";
    xdotool({"key", "--delay", "100", "Down", "Down", "Return"});
    ASSERT_TRUE(wait_until([&] {
      return orvena::testing::find_windows({"--pid", std::to_string(manager_)}).size() == 1;
    }));
  };
  toggle_errors();
  rig_->ctl("fail 13 1 Prp 0 0");
  unsigned id = rig_->print(langmon_test::sample_card_job(rig_->root()));
  // Nobody acknowledges: the monitor gives up after its second and aborts the job.
  ASSERT_TRUE(rig_->trace().wait_for("Printer Manager Error Popup not found: force abort"));
  EXPECT_TRUE(find_window({"--name", "^mondiso_error$"}).empty()) << "an error popped up while switched off";
  ASSERT_TRUE(wait_until([&] { return rig_->job_gone(id); }));

  toggle_errors();
  rig_->ctl("fail 13 1 Prp 0 0");
  id = rig_->print(langmon_test::sample_card_job(rig_->root()));
  const std::string error = wait_window("mondiso_error");
  ASSERT_FALSE(error.empty()) << "re-checking did not bring the error pop-up back";
  click_answer(error, 0);
  EXPECT_TRUE(rig_->trace().wait_for("abort from user or from timeout"));
  ASSERT_TRUE(wait_until([&] { return rig_->job_gone(id); }));
}

}  // namespace
