// Test fixture: a real orvena-spoold in a private runtime root and namespace,
// with the test monitors in its manifest, started and stopped with posix_spawn.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/tests/test-process.h"
#include "platform/base/win32-types.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler::testing {

using orvena::testing::file_exists;
using orvena::testing::read_file;
using orvena::testing::run_program;
using orvena::testing::RunResult;
using orvena::testing::wait_until;
using orvena::testing::write_file;

// The daemon of the current runtime root takes calls.
bool spooler_answers();

class Daemon {
 public:
  Daemon();
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  const std::string& root() const { return root_; }
  pid_t pid() const { return pid_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Starts the daemon and waits until it answers.
  void start();
  // SIGTERM and wait for a clean exit; returns the exit status.
  int stop();
  // SIGKILL: as if the machine lost the process.
  void kill_hard();

 private:
  std::string root_;
  pid_t pid_ = -1;
};

// The printer "Card" on TEST1 with a driver that stacks the test language monitor,
// and "Plain" on TEST2 whose driver names none.
void add_test_printers();
// Spools `data` to the printer as one RAW job; returns the job id (0 on failure).
DWORD print_raw(const std::u16string& printer, const std::string& data, const DEVMODEW* devmode = nullptr);
// The job is gone from its queue (finished).
bool job_gone(const std::u16string& printer, DWORD job);
// The job is printing (its printing thread has it).
bool job_printing(const std::u16string& printer, DWORD job);

}  // namespace orvena::spooler::testing
