// Test support for kpx: private root, the KPX trace channel, socket counting.
#include "netport/tests/kpx-test-support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/registry/registry.h"

extern char** environ;

namespace kpx::testing {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(interval);
  }
  return condition();
}

std::string run_program(const std::vector<std::string>& argv, int* status) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  if (status) *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return output;
}

PrivateRoot::PrivateRoot() {
  char pattern[] = "/tmp/orvena-kpx-test.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  chmod(root_.c_str(), 0755);
  setenv("ORVENA_ROOT", root_.c_str(), 1);
  setenv("ORVENA_NS", ("kpx" + std::to_string(getpid()) + root_.substr(root_.size() - 6)).c_str(), 1);
  setenv("ORVENA_HOSTS", (root_ + "/hosts").c_str(), 1);
  write_hosts("");
}

PrivateRoot::~PrivateRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void PrivateRoot::write_hosts(const std::string& text) const {
  // Written aside and renamed, so a reader never sees a half-written file.
  std::string temporary = root_ + "/hosts.new";
  std::ofstream(temporary) << text;
  std::filesystem::rename(temporary, root_ + "/hosts");
}

void PrivateRoot::add_registry_ports(const std::vector<std::u16string>& names) const {
  std::u16string ports = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Orvena TcpMon\\Ports\\";
  for (const auto& name : names) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ports + name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("RegCreateKeyExW failed: " + std::to_string(rc));
    RegCloseKey(key);
  }
}

void TraceText::drain() { text_ += run_program({KPX_TRACE_DRAIN, module_}); }

const std::string& TraceText::text() {
  drain();
  return text_;
}

bool TraceText::wait_for(const std::string& line, std::chrono::milliseconds timeout, std::size_t from) {
  return wait_until([&] { return text().find(line, from) != std::string::npos; }, timeout, 50ms);
}

int TraceText::count(const std::string& line) {
  const std::string& all = text();
  int n = 0;
  for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size())) ++n;
  return n;
}

int open_sockets() {
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().rfind("socket:", 0) == 0) ++sockets;
  }
  return sockets;
}

}  // namespace kpx::testing
