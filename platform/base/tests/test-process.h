// What the end-to-end tests of every module share: bounded waits, whole files, and
// the programs they start (daemons, virtual printers, command-line tools).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvena::testing {

// Polls `condition` every `interval` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(30),
                std::chrono::milliseconds interval = std::chrono::milliseconds(5));

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

struct SpawnOptions {
  int stdout_fd = -1;   // the program's standard output, when not this process's
  std::string dir;      // its working folder, when not this process's
};
// Starts argv[0] (a path) with this process's environment; throws when it cannot.
pid_t spawn_program(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// Waits for a started program: its exit status, or 128 + the signal that ended it.
int wait_program(pid_t pid);
// SIGTERM and wait; pid becomes -1. Nothing for a pid that is not positive.
void stop_program(pid_t& pid);

// Runs a program to its end; its exit status and standard output.
struct RunResult {
  int status = -1;
  std::string output;
};
RunResult run_program(const std::vector<std::string>& argv);

}  // namespace orvena::testing
