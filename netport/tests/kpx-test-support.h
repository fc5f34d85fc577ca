// Test support for kpx: a private runtime root (registry, trace namespace, hosts
// file), the KPX trace channel read as it grows, and waits with clear bounds.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/tests/test-process.h"
#include "platform/base/win32-types.h"

namespace orvena::kpx::testing {

using orvena::testing::read_file;
using orvena::testing::run_program;
using orvena::testing::wait_until;

// $ORVENA_ROOT, $ORVENA_NS and $ORVENA_HOSTS of this test process, made private.
class PrivateRoot {
 public:
  PrivateRoot();
  ~PrivateRoot();
  PrivateRoot(const PrivateRoot&) = delete;
  PrivateRoot& operator=(const PrivateRoot&) = delete;
  const std::string& path() const { return root_; }
  // Replaces the hosts file the resolver consults first.
  void write_hosts(const std::string& text) const;
  // Creates the monitor's "Ports" subkeys in the registry of this root.
  void add_registry_ports(const std::vector<std::u16string>& names) const;

 private:
  std::string root_;
};

// The text of the trace channel a module registered in this namespace ("KPX" by
// default), drained as it grows and kept whole.
class TraceText {
 public:
  explicit TraceText(std::string module = "KPX") : module_(std::move(module)) {}
  const std::string& text();
  // Waits until the text holds `line` (after position `from`); false after `timeout`.
  bool wait_for(const std::string& line, std::chrono::milliseconds timeout, std::size_t from = 0);
  // How often `line` occurs in the text.
  int count(const std::string& line);

 private:
  void drain();
  std::string module_;
  std::string text_;
};

// Open socket descriptors of this process.
int open_sockets();

}  // namespace orvena::kpx::testing
