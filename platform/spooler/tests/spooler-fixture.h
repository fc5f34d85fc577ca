// Test fixture: a real orvena-spoold in a private runtime root and namespace,
// with the test monitors in its manifest, started and stopped as a program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/tests/test-process.h"
#include "platform/base/win32-types.h"
#include "platform/spooler/tests/job-state.h"
#include "platform/spooler/tests/print-calls.h"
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

// How the daemon is started: a program that runs it (such as prlimit with its
// options), options of the daemon itself, and what to do in its runtime root first.
struct DaemonOptions {
  std::vector<std::string> wrapper;
  std::vector<std::string> arguments;
  std::function<void(const std::string& root)> prepare;
};

class Daemon {
 public:
  explicit Daemon(DaemonOptions options = {});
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
  DaemonOptions options_;
  pid_t pid_ = -1;
};

// A test port's writes held while the hold file exists. Declared after the Daemon,
// it goes first: the daemon's stop waits for the write in progress.
class HeldPort {
 public:
  explicit HeldPort(std::string path);
  ~HeldPort();
  void release() const;

 private:
  std::string path_;
};

// The printer "Card" on TEST1 with a driver that stacks the test language monitor,
// and "Plain" on TEST2 whose driver names none.
void add_test_printers();
// The job is printing (its printing thread has it).
bool job_printing(const std::u16string& printer, DWORD job);

}  // namespace orvena::spooler::testing
