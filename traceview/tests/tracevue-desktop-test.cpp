// tracevue end to end on an X display: a private Xvfb (a free display number, found
// by the server itself) with trayer as the tray host, the real spooler service with
// the language monitor, vprinter on virtual USB, and tracevue driven with xdotool. The
// window opened from the tray menu on "Orvena Monitor" shows the job's lines while it
// prints; screenshots stay in the build tree (traceview/tests/artefacts).
#include "platform/base/tests/test-process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvena::testing::file_exists;
using orvena::testing::read_file;
using orvena::testing::run_program;
using orvena::testing::spawn_program;
using orvena::testing::stop_program;
using orvena::testing::wait_until;
using orvena::testing::write_file;

const char kXdotool[] = "/usr/bin/xdotool";

// A program's output file descriptor for its log.
int log_fd(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  return fd;
}

// The visible windows a search finds (xdotool search --onlyvisible ...).
std::vector<std::string> find_windows(const std::vector<std::string>& search) {
  std::vector<std::string> argv = {kXdotool, "search", "--onlyvisible"};
  argv.insert(argv.end(), search.begin(), search.end());
  const auto result = run_program(argv);
  std::vector<std::string> ids;
  std::size_t at = 0;
  for (std::size_t nl; result.status == 0 && (nl = result.output.find('\n', at)) != std::string::npos; at = nl + 1) {
    ids.push_back(result.output.substr(at, nl - at));
  }
  return ids;
}

std::string find_window(const std::vector<std::string>& search) {
  const auto ids = find_windows(search);
  return ids.empty() ? std::string() : ids.front();
}

class TracevueDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", kXdotool, "/usr/bin/import"}) {
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is missing: run scripts/setup.sh (xvfb, trayer, xdotool, imagemagick)";
    }
    char pattern[] = "/tmp/tracevue-desktop.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    artefacts_ = std::string(std::getenv("ORVENA_BUILD_DIR") ? std::getenv("ORVENA_BUILD_DIR") : ".") +
                 "/traceview/tests/artefacts";
    fs::create_directories(artefacts_);
    fs::create_directories(root_ + "/usb");
    setenv("ORVENA_ROOT", root_.c_str(), 1);
    setenv("ORVENA_NS", ("tracevue-e2e-" + std::to_string(getpid())).c_str(), 1);
    setenv("ORVENA_USB_DIR", (root_ + "/usb").c_str(), 1);
    start_display();
  }

  void TearDown() override {
    for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) stop_program(*it);
    stop_program(xvfb_);
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // Xvfb on a display number it picks itself (-displayfd), then trayer on it.
  void start_display() {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    xvfb_ = spawn_program({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                          {fds[1], {}});
    close(fds[1]);
    std::string number;
    pollfd fd{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&fd, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not report its display within 30 s";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    start("trayer", {"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                     "32", "--transparent", "false", "--tint", "0xc0c0c0", "--SetDockType", "true"});
    ASSERT_TRUE(wait_until([] { return !find_window({"--class", "trayer"}).empty(); }))
        << "trayer showed no window within 30 s (log in " << root_ << ")";
  }

  void start(const std::string& name, const std::vector<std::string>& argv, const std::string& dir = {}) {
    const int fd = log_fd(root_ + "/" + name + ".log");
    programs_.push_back(spawn_program(argv, {fd, dir}));
    close(fd);
  }

  void screenshot(const std::string& name) {
    const auto result = run_program({"/usr/bin/import", "-window", "root", artefacts_ + "/" + name});
    EXPECT_EQ(result.status, 0) << "no screenshot " << name;
  }

  std::string root_;
  std::string artefacts_;
  pid_t xvfb_ = -1;
  std::vector<pid_t> programs_;
};

TEST_F(TracevueDesktop, MonitorWindowShowsTheJobsLinesWhileItPrints) {
  // The printer answers slowly, so the job lasts a few seconds.
  write_file(root_ + "/scenario", "delay 250\n");
  start("vprinter", {VPRINTER_PATH, "--usb", "--usb-dir", root_ + "/usb", "--out", root_ + "/printer", "--serial",
                     "A000001", "--scenario", root_ + "/scenario"});
  ASSERT_TRUE(wait_until([&] { return fs::exists(root_ + "/usb/usb-D4E7-0001-A000001.sock"); }))
      << "vprinter made no USB device within 30 s";
  write_file(root_ + "/drivers.manifest",
             "[driver Solvanta]\nrenderer = liborvenadrv.so\nlanguage-monitor = OrvenaLang\n"
             "[monitor OrvenaLang]\nlibrary = " ORVENALANG_PATH "\n");
  fs::create_directories(root_ + "/daemon");
  start("spoold", {SPOOLD_PATH, "--drivers", root_ + "/drivers.manifest"}, root_ + "/daemon");
  ASSERT_TRUE(wait_until([] { return run_program({ORVENA_CLI, "add-printer", "Card", "--port", "USB001", "--driver",
                                                  "Solvanta"}).status == 0; }))
      << "the spooler did not take the queue within 30 s";
  ASSERT_TRUE(wait_until([] { return run_program({TRACECAT_PATH, "--list"}).output.find("Orvena Monitor") !=
                                     std::string::npos; }))
      << "the language monitor registered no trace channel";

  start("tracevue", {TRACEVUE_PATH});
  std::string icon;
  ASSERT_TRUE(wait_until([&] { return !(icon = find_window({"--class", "tracevue"})).empty(); }))
      << "the tray icon did not show within 30 s";
  // Right button on the icon, the first item ("Orvena Monitor").
  run_program({kXdotool, "mousemove", "--window", icon, "8", "8", "click", "3"});
  ASSERT_TRUE(wait_until([&] { return find_windows({"--class", "tracevue"}).size() >= 2; }))
      << "the tray menu did not open";
  screenshot("tracevue-tray-menu.png");
  run_program({kXdotool, "key", "Down", "Return"});
  std::string window;
  ASSERT_TRUE(wait_until([&] { return !(window = find_window({"--name", "^Orvena Monitor$"})).empty(); }))
      << "no window \"Orvena Monitor\" opened from the tray menu";

  const std::string job = root_ + "/card.prn";
  ASSERT_EQ(run_program({CARDJOB_PATH, SAMPLE_FRONT, "-o", job}).status, 0);
  const auto queued = run_program({ORVENA_CLI, "print-raw", "-P", "Card", job});
  ASSERT_EQ(queued.status, 0) << queued.output;
  ASSERT_TRUE(wait_until([&] { return read_file(root_ + "/printer/log.jsonl").find("\"Prp\"") != std::string::npos; }))
      << "the printer saw no print command";

  // Mid-job: what the window shows, as a picture and saved through its Save button.
  screenshot("tracevue-monitor-live.png");
  const std::string saved = root_ + "/live.rtf";
  run_program({kXdotool, "windowfocus", "--sync", window});
  run_program({kXdotool, "key", "ctrl+s"});
  std::string dialog;
  ASSERT_TRUE(wait_until([&] {
    return !(dialog = find_window({"--name", "^Where do you want to save your trace\\?$"})).empty();
  })) << "the save dialog did not open";
  run_program({kXdotool, "windowfocus", "--sync", dialog});
  run_program({kXdotool, "type", "--delay", "5", saved});
  run_program({kXdotool, "key", "Return"});
  ASSERT_TRUE(wait_until([&] { return file_exists(saved) && read_file(saved).ends_with("}\n"); }))
      << "the window's text was not saved to " << saved;
  const std::string live = read_file(saved);
  EXPECT_NE(live.find("StartDocPort"), std::string::npos) << live;
  EXPECT_NE(live.find("printing panel"), std::string::npos) << "the job's progress was not shown live";
  EXPECT_EQ(live.find("card printed without errors"), std::string::npos) << "the job ended before the check";

  const std::string id = queued.output.substr(4, queued.output.find(' ', 4) - 4);  // "job N ..."
  ASSERT_EQ(run_program({ORVENA_CLI, "wait", id, "--timeout", "120"}).status, 0) << "job " << id << " did not print";
  ASSERT_TRUE(wait_until([&] { return !find_window({"--name", "^Orvena Monitor$"}).empty(); }));
  screenshot("tracevue-monitor-done.png");
}

}  // namespace
