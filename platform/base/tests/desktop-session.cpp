// The X desktop of the end-to-end tests: Xvfb, trayer, xdotool and screenshots.
#include "platform/base/tests/desktop-session.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// Whether a server listens on the Unix socket: the file alone may still be the one a
// server of the same number left behind, which the new server has not replaced yet.
bool listens(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof address.sun_path) return false;
  socket_path.copy(address.sun_path, socket_path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

std::string artefacts_folder(const std::string& module) {
  const char* build = std::getenv("ORVENA_BUILD_DIR");
  const std::string folder = std::string(build ? build : ".") + "/" + module + "/tests/artefacts";
  std::filesystem::create_directories(folder);
  return folder;
}

std::string missing_desktop_tool() {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/trayer", kXdotool, "/usr/bin/import"}) {
    if (!std::filesystem::exists(tool)) return tool;
  }
  return {};
}

DesktopSession::DesktopSession(std::string log_dir) : log_dir_(std::move(log_dir)) {
  // Each session picks its own display number. Xvfb's -displayfd, with several test
  // processes starting servers at once, can report a display whose socket another
  // server holds ("server already running"), and the test then talks to that server.
  // With a number given, a server that finds it taken ends at once: try the next.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string number = std::to_string(100 + (getpid() * 20 + attempt) % 30000);
    const int fd = log_fd(log_dir_ + "/xvfb.log");
    xvfb_ = spawn_program({"/usr/bin/Xvfb", ":" + number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {fd, {}});
    close(fd);
    int status = 0;
    bool ended = false;
    const bool listening = wait_until([&] {
      ended = waitpid(xvfb_, &status, WNOHANG) == xvfb_;
      // Ours when its lock names our server and its socket takes connections.
      return ended || (std::atoi(read_file("/tmp/.X" + number + "-lock").c_str()) == xvfb_ &&
                       listens("/tmp/.X11-unix/X" + number));
    });
    if (listening && !ended) {
      setenv("DISPLAY", (":" + number).c_str(), 1);
      return;
    }
    if (ended) xvfb_ = -1;
    stop_program(xvfb_);
  }
  throw std::runtime_error("Xvfb found no free display (log in " + log_dir_ + "/xvfb.log)");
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
