// Kernel test support: each test process gets its own namespace before any test runs;
// helpers are started as programs and report readiness through a named event.
#include "platform/kernel/tests/kernel-test-support.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "platform/base/tests/test-process.h"
#include "platform/base/wide-string.h"

namespace kernel_test {
namespace {

// Set at start-up, before the first test and before any helper inherits the environment.
const std::string g_namespace = [] {
  std::string ns = "kt" + std::to_string(::getpid());
  ::setenv("ORVENA_NS", ns.c_str(), 1);
  return ns;
}();

// After the tests: once this process closes its last object, nothing of the namespace
// may be left, not even what killed helpers held.
class NothingLeftBehind : public ::testing::Environment {
 public:
  void TearDown() override {
    HANDLE probe = CreateEventW(nullptr, FALSE, FALSE, u"leak-probe");
    ASSERT_NE(probe, nullptr);
    CloseHandle(probe);
    for (const std::string& file : namespace_files())
      ADD_FAILURE() << "left behind: /dev/shm/" << file;
  }
};

[[maybe_unused]] ::testing::Environment* const g_leak_check =
    ::testing::AddGlobalTestEnvironment(new NothingLeftBehind);

}  // namespace

std::string test_namespace() { return g_namespace; }

std::u16string w(const std::string& text) { return utf8_to_utf16(text); }

std::vector<std::string> namespace_files() {
  std::vector<std::string> files;
  const std::string prefix = test_namespace() + ".";
  if (DIR* dir = ::opendir("/dev/shm")) {
    while (dirent* entry = ::readdir(dir))
      if (std::string(entry->d_name).starts_with(prefix)) files.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  return files;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return orvena::testing::wait_until(condition, limit, std::chrono::milliseconds(1));
}

bool Helper::start(const std::vector<std::string>& args) {
  static std::atomic<int> counter{0};
  const std::string ready = "helper-ready-" + std::to_string(counter++);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, w(ready).c_str());
  if (!event) return false;
  std::vector<std::string> words{KERNEL_HELPER, ready};
  words.insert(words.end(), args.begin(), args.end());
  bool ready_seen = false;
  try {
    pid_ = orvena::testing::spawn_program(words);
    // Ready, or the helper ended without saying so (it said why on stderr).
    for (int round = 0; round < 200 && !ready_seen; ++round) {
      ready_seen = WaitForSingleObject(event, 50) == WAIT_OBJECT_0;
      siginfo_t info{};
      if (!ready_seen &&
          ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_) {
        ready_seen = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        break;
      }
    }
  } catch (const std::runtime_error&) {
    pid_ = -1;
  }
  CloseHandle(event);
  return ready_seen;
}

void Helper::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  orvena::testing::wait_program(pid_);
  pid_ = -1;
}

int Helper::wait_exit() {
  if (pid_ <= 0) return -1;
  const int status = orvena::testing::wait_program(pid_);
  pid_ = -1;
  return status;
}

Helper::~Helper() { kill_hard(); }

}  // namespace kernel_test
