// tracevue end to end on an X display: a private Xvfb (a free display number, found
// by the server itself) with trayer as the tray host, the real spooler service with
// the language monitor, vprinter on virtual USB, and tracevue driven with xdotool. The
// window opened from the tray menu on "Orvena Monitor" shows the job's lines while it
// prints; screenshots stay in the build tree (traceview/tests/artefacts).
#include "platform/base/tests/desktop-session.h"
#include "platform/base/tests/test-process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvena::testing::DesktopSession;
using orvena::testing::file_exists;
using orvena::testing::find_window;
using orvena::testing::find_windows;
using orvena::testing::missing_desktop_tool;
using orvena::testing::read_file;
using orvena::testing::run_program;
using orvena::testing::spawn_program;
using orvena::testing::wait_until;
using orvena::testing::write_file;
using orvena::testing::xdotool;

class TracevueDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string tool = missing_desktop_tool(); !tool.empty())
      GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
    // mkdtemp replaces the XXXXXX in place, so after the call pattern holds the created folder's
    // name.
    char pattern[] = "/tmp/tracevue-desktop.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    artefacts_ = orvena::testing::artefacts_folder("traceview");
    fs::create_directories(root_ + "/usb");
    setenv("ORVENA_ROOT", root_.c_str(), 1);
    // The namespace includes this process's id, so two runs at the same time use different names.
    setenv("ORVENA_NS", ("tracevue-e2e-" + std::to_string(getpid())).c_str(), 1);
    setenv("ORVENA_USB_DIR", (root_ + "/usb").c_str(), 1);
    desktop_ = std::make_unique<DesktopSession>(root_);
    // The tray host must be running before tracevue starts, or there would be no tray to show the
    // icon in.
    desktop_->start_tray_host();
  }

  // root_ stays empty when SetUp skipped before mkdtemp. The error_code form of remove_all reports
  // failures instead of throwing during teardown.
  void TearDown() override {
    desktop_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  void start(const std::string& name, const std::vector<std::string>& argv, const std::string& dir = {}) {
    desktop_->start(name, argv, dir);
  }

  void screenshot(const std::string& name) {
    EXPECT_TRUE(desktop_->screenshot(artefacts_ + "/" + name)) << "no screenshot " << name;
  }

  std::string root_;
  std::string artefacts_;
  std::unique_ptr<DesktopSession> desktop_;
};

TEST_F(TracevueDesktop, MonitorWindowShowsTheJobsLinesWhileItPrints) {
  // The printer answers slowly, so the job lasts a few seconds.
  write_file(root_ + "/scenario", "delay 250\n");
  start("vprinter", {VPRINTER_PATH, "--usb", "--usb-dir", root_ + "/usb", "--out", root_ + "/printer", "--serial",
                     "A000001", "--scenario", root_ + "/scenario"});
  // The socket's name carries the serial number passed to vprinter.
  ASSERT_TRUE(wait_until([&] { return fs::exists(root_ + "/usb/usb-D4E7-0001-A000001.sock"); }))
      << "vprinter made no USB device within 30 s";
  // The manifest ties driver Solvanta to its renderer and to language monitor OrvenaLang, whose
  // library is the one under test.
  write_file(root_ + "/drivers.manifest",
             "[driver Solvanta]\nrenderer = liborvenadrv.so\nlanguage-monitor = OrvenaLang\n"
             "[monitor OrvenaLang]\nlibrary = " ORVENALANG_PATH "\n");
  fs::create_directories(root_ + "/daemon");
  start("spoold", {SPOOLD_PATH, "--drivers", root_ + "/drivers.manifest"}, root_ + "/daemon");
  // add-printer is retried until the spooler accepts the queue.
  ASSERT_TRUE(wait_until([] { return run_program({ORVENA_CLI, "add-printer", "Card", "--port", "USB001", "--driver",
                                                  "Solvanta"}).status == 0; }))
      << "the spooler did not take the queue within 30 s";
  // The channel "Orvena Monitor" is listed once the language monitor has registered it.
  ASSERT_TRUE(wait_until([] { return run_program({TRACECAT_PATH, "--list"}).output.find("Orvena Monitor") !=
                                     std::string::npos; }))
      << "the language monitor registered no trace channel";

  start("tracevue", {TRACEVUE_PATH});
  std::string icon;
  ASSERT_TRUE(wait_until([&] { return !(icon = find_window({"--class", "tracevue"})).empty(); }))
      << "the tray icon did not show within 30 s";
  // Right button on the icon, the first item ("Orvena Monitor").
  xdotool({"mousemove", "--window", icon, "8", "8", "click", "3"});
  // The open menu is a second window of class tracevue, next to the icon.
  ASSERT_TRUE(wait_until([&] { return find_windows({"--class", "tracevue"}).size() >= 2; }))
      << "the tray menu did not open";
  screenshot("tracevue-tray-menu.png");
  // Down then Return chooses the first menu item.
  xdotool({"key", "Down", "Return"});
  std::string window;
  ASSERT_TRUE(wait_until([&] { return !(window = find_window({"--name", "^Orvena Monitor$"})).empty(); }))
      << "no window \"Orvena Monitor\" opened from the tray menu";

  const std::string job = root_ + "/card.prn";
  ASSERT_EQ(run_program({CARDJOB_PATH, SAMPLE_FRONT, "-o", job}).status, 0);
  const auto queued = run_program({ORVENA_CLI, "print-raw", "-P", "Card", job});
  ASSERT_EQ(queued.status, 0) << queued.output;
  // A "Prp" in the printer's log means the job is printing, so what follows is taken mid-job.
  ASSERT_TRUE(wait_until([&] { return read_file(root_ + "/printer/log.jsonl").find("\"Prp\"") != std::string::npos; }))
      << "the printer saw no print command";

  // Mid-job: what the window shows, as a picture and saved through its Save button.
  screenshot("tracevue-monitor-live.png");
  const std::string saved = root_ + "/live.rtf";
  xdotool({"windowfocus", "--sync", window});
  xdotool({"key", "ctrl+s"});
  std::string dialog;
  ASSERT_TRUE(wait_until([&] {
    return !(dialog = find_window({"--name", "^Where do you want to save your trace\\?$"})).empty();
  })) << "the save dialog did not open";
  xdotool({"windowfocus", "--sync", dialog});
  xdotool({"type", "--delay", "5", saved});
  xdotool({"key", "Return"});
  // The RTF writer ends its output with "}\n", so a file ending that way has been written
  // completely.
  ASSERT_TRUE(wait_until([&] { return file_exists(saved) && read_file(saved).ends_with("}\n"); }))
      << "the window's text was not saved to " << saved;
  const std::string live = read_file(saved);
  EXPECT_NE(live.find("StartDocPort"), std::string::npos) << live;
  EXPECT_NE(live.find("printing panel"), std::string::npos) << "the job's progress was not shown live";
  // If the job's final line were already there, the save would not have happened mid-job.
  EXPECT_EQ(live.find("card printed without errors"), std::string::npos) << "the job ended before the check";

  // The job id is the word after "job " in print-raw's output, from offset 4 up to the next space.
  const std::string id = queued.output.substr(4, queued.output.find(' ', 4) - 4);  // "job N ..."
  ASSERT_EQ(run_program({ORVENA_CLI, "wait", id, "--timeout", "120"}).status, 0) << "job " << id << " did not print";
  // The monitor window must still be open after the job ends.
  ASSERT_TRUE(wait_until([&] { return !find_window({"--name", "^Orvena Monitor$"}).empty(); }));
  screenshot("tracevue-monitor-done.png");
}

}  // namespace
