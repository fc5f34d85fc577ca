// The one orvena-spoold of a runtime root. While it lives it holds a write lock on
// $ORVENA_ROOT/run/spoold.pid, which holds its process id; a second daemon on the
// same root is refused, and anyone can tell whether one runs (and which) without
// asking it anything.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvena::spooler {

// $ORVENA_ROOT/run/spoold.pid
std::string pid_file_path();

// The daemon's side. The lock goes with the process (or this object).
class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();
  // Takes the lock and writes our pid; false with a message when another daemon
  // holds it or the file cannot be used.
  bool acquire(std::string& error);

 private:
  int fd_ = -1;
};

// The process holding the lock: its pid, 0 when no daemon runs, -1 when this
// caller may not look (the file is not readable to it).
pid_t instance_holder();

// The RPC socket accepts connections: the daemon takes calls.
bool socket_accepts();

}  // namespace orvena::spooler
