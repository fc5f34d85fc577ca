// Test support for kpx: private root, the KPX trace channel, socket counting.
#include "netport/tests/kpx-test-support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/registry/registry.h"

namespace orvena::kpx::testing {

using namespace std::chrono_literals;

// Makes a fresh directory with a random six-character suffix and points $ORVENA_ROOT, $ORVENA_NS
// and $ORVENA_HOSTS at it, so the code under test and any child process started later use this
// root; throws when the directory cannot be made.
PrivateRoot::PrivateRoot() {
  char pattern[] = "/tmp/orvena-kpx-test.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // mkdtemp creates the directory with mode 0700; this widens it to 0755 so other users can read
  // and enter it.
  chmod(root_.c_str(), 0755);
  setenv("ORVENA_ROOT", root_.c_str(), 1);
  // The namespace joins the process id with the directory's random suffix, so two test processes,
  // or two roots made one after another in one process, get different namespaces.
  setenv("ORVENA_NS", ("kpx" + std::to_string(getpid()) + root_.substr(root_.size() - 6)).c_str(), 1);
  setenv("ORVENA_HOSTS", (root_ + "/hosts").c_str(), 1);
  // Creates an empty hosts file at once, so $ORVENA_HOSTS never names a missing file.
  write_hosts("");
}

PrivateRoot::~PrivateRoot() {
  std::error_code ignored;
  // Errors are swallowed because a destructor must not throw; the environment variables still name
  // the removed path afterwards.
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
    // RegCreateKeyExW opens a key that already exists instead of failing, so repeated names are
    // harmless; the handle is closed at once because only the key's existence matters.
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (ports + name).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("RegCreateKeyExW failed: " + std::to_string(rc));
    RegCloseKey(key);
  }
}

// Runs the drain helper as a child process and appends what it printed, so text gathered by
// earlier calls is kept.
void TraceText::drain() { text_ += run_program({KPX_TRACE_DRAIN, module_}).output; }

const std::string& TraceText::text() {
  drain();
  return text_;
}

bool TraceText::wait_for(const std::string& line, std::chrono::milliseconds timeout, std::size_t from) {
  // Polls every 50 ms and drains afresh each time; passing the text's size before an action as
  // `from` waits only for lines written after it.
  return wait_until([&] { return text().find(line, from) != std::string::npos; }, timeout, 50ms);
}

int TraceText::count(const std::string& line) {
  const std::string& all = text();
  int n = 0;
  // Searching on from the end of each match counts non-overlapping occurrences: "aa" in "aaaa"
  // counts 2, not 3.
  for (auto at = all.find(line); at != std::string::npos; at = all.find(line, at + line.size())) ++n;
  return n;
}

int open_sockets() {
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(entry.path(), error);
    // Each /proc/self/fd entry is a link naming the descriptor's object, and sockets read as
    // "socket:[inode]"; an entry that has closed by the time it is read gives an error and is not
    // counted.
    if (!error && target.string().rfind("socket:", 0) == 0) ++sockets;
  }
  return sockets;
}

}  // namespace orvena::kpx::testing
