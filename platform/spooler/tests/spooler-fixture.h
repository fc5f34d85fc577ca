// Test fixture: a real orvena-spoold in a private runtime root and namespace,
// with the test monitors in its manifest, started and stopped with posix_spawn.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/win32-types.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler::testing {

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

// Runs a program to its end; its exit status and standard output.
struct RunResult {
  int status = -1;
  std::string output;
};
RunResult run_program(const std::vector<std::string>& argv);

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
