// The X desktop of the end-to-end tests: Xvfb, trayer, xdotool and screenshots.
#include "platform/base/tests/desktop-session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/base/tests/test-process.h"

namespace orvena::testing {

namespace {

const char kXdotool[] = "/usr/bin/xdotool";

int log_fd(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  return fd;
}

}  // namespace

std::string missing_desktop_tool() {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", kXdotool, "/usr/bin/import"}) {
    if (!std::filesystem::exists(tool)) return tool;
  }
  return {};
}

DesktopSession::DesktopSession(std::string log_dir) : log_dir_(std::move(log_dir)) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  xvfb_ = spawn_program({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                        {fds[1], {}});
  close(fds[1]);
  std::string number;
  pollfd fd{fds[0], POLLIN, 0};
  char c = 0;
  while (poll(&fd, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    stop_program(xvfb_);
    throw std::runtime_error("Xvfb did not report its display within 30 s");
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
}

DesktopSession::~DesktopSession() {
  for (auto it = programs_.rbegin(); it != programs_.rend(); ++it) stop_program(*it);
  stop_program(xvfb_);
}

void DesktopSession::start_tray_host() {
  start("trayer", {"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                   "--transparent", "false", "--tint", "0xc0c0c0", "--SetDockType", "true"});
  if (!wait_until([] { return !find_window({"--class", "trayer"}).empty(); }))
    throw std::runtime_error("trayer showed no window within 30 s (log in " + log_dir_ + ")");
}

pid_t DesktopSession::start(const std::string& name, const std::vector<std::string>& argv, const std::string& dir) {
  const int fd = log_fd(log_dir_ + "/" + name + ".log");
  const pid_t pid = spawn_program(argv, {fd, dir});
  close(fd);
  programs_.push_back(pid);
  return pid;
}

bool DesktopSession::screenshot(const std::string& path) const {
  return run_program({"/usr/bin/import", "-window", "root", path}).status == 0;
}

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

int xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {kXdotool};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv).status;
}

}  // namespace orvena::testing
