// Test support: the private network namespace and the `ip` command inside it.
#include "platform/net/tests/private-network.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/base/tests/test-process.h"

namespace orvena::net::testing {

namespace {

// Starts out non-empty, so tests skip unless enter_private_network has run and succeeded.
std::string g_failure = "the private network was not set up";

bool write_proc(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The flush result shows whether the kernel accepted the write, for example an id map it
  // refuses.
  return static_cast<bool>(out.flush());
}

// Loopback is down in a fresh network namespace, and tests need 127.0.0.1.
std::string bring_loopback_up() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  std::string failure;
  if (ioctl(s, SIOCGIFFLAGS, &request) != 0) {
    failure = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
  } else {
    // Reads the current flags first so that only IFF_UP is added.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(s, SIOCSIFFLAGS, &request) != 0) failure = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
  }
  close(s);
  return failure;
}

class PrivateNetworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string failure = enter_private_network();
    // Failure is only reported here; each test that needs the namespace skips on its own.
    if (!failure.empty()) std::printf("[  NOTE    ] no private network namespace: %s\n", failure.c_str());
  }
};

}  // namespace

std::string enter_private_network() {
  // Root can create a network namespace directly; other users first need a user namespace in which
  // they are root.
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNET) != 0) {
      g_failure = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      return g_failure;
    }
  } else {
    // The ids are read before unshare, because until the maps are written the process sees only
    // the overflow ids.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      g_failure = std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + std::strerror(errno);
      return g_failure;
    }
    // setgroups has to be denied before an unprivileged process may write gid_map; each map makes
    // id 0 inside the caller's id outside, one id long.
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
      g_failure = "cannot map the user into the new user namespace";
      return g_failure;
    }
  }
  // On success this sets the failure text to "", which is what the tests check.
  g_failure = bring_loopback_up();
  return g_failure;
}

const std::string& private_network_failure() { return g_failure; }

std::string run_ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  orvena::testing::RunResult result;
  try {
    result = orvena::testing::run_program(argv, {.merge_errors = true, .search_path = true});
  } catch (const std::runtime_error& error) {
    // A program that cannot be started comes back as an exception, whose message becomes the
    // failure text.
    return error.what();
  }
  if (result.status == 0) return "";
  std::string command;
  for (const auto& a : argv) command += a + " ";
  return command + "failed (status " + std::to_string(result.status) + "): " + result.output;
}

// gtest takes ownership of the environment and runs its SetUp once before the tests.
void register_private_network_environment() {
  ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);
}

}  // namespace orvena::net::testing
