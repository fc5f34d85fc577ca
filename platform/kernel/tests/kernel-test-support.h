// Shared pieces of the kernel tests: a namespace of their own, helper processes and
// waiting for conditions.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"

namespace kernel_test {

// The shared-memory namespace this test process uses (set before any test runs).
std::string test_namespace();

// The files of named objects of this namespace in /dev/shm.
std::vector<std::string> namespace_files();

// Waits (bounded) until condition holds; false on time-out.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// A kernel-helper process. start() returns once the helper reported ready (or
// failed); the destructor kills it (SIGKILL) and reaps it.
class Helper {
 public:
  Helper() = default;
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  // Starts "kernel-helper <ready event> args..."; false when it did not report ready.
  bool start(const std::vector<std::string>& args);
  pid_t pid() const { return pid_; }
  void kill_hard();  // SIGKILL and reap
  int wait_exit();   // reaps; the exit status or -1

 private:
  pid_t pid_ = -1;
};

// A UTF-16 copy of text for the W functions.
std::u16string w(const std::string& text);

}  // namespace kernel_test
