// What the end-to-end tests of every module share: bounded waits, whole files, and
// the programs they start (daemons, virtual printers, command-line tools), in the
// background or on pipes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvena::testing {

// Polls `condition` every `interval` until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60),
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

// How a Child is started.
struct ChildOptions {
  bool merge_errors = false;  // standard error into the same collection as standard output
  bool search_path = false;   // argv[0] looked up in PATH
  std::string dir;            // its working folder, when not this process's
};

// A started program with its standard input on a pipe of the test and its standard
// output and error collected as they come, by a reader thread, so a test can wait for
// a text, read line by line, or run it to its end without a full pipe ever blocking it.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A program still running is killed (SIGKILL) and reaped.
  ~Child();

  pid_t pid() const { return pid_; }
  // Writes to its standard input; fails the test when it cannot.
  void write(std::string_view bytes);
  void write_line(std::string_view line) { write(std::string(line) + "\n"); }
  void close_input();
  void signal(int sig) const;

  // Everything it wrote so far (standard error too when merged).
  std::string output() const;
  std::string errors() const;
  // Waits until its output (or error output) holds `text`; false after the time-out.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  bool wait_for_errors(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
  // The next line of output not read this way yet, without its newline; fails the test
  // when none comes within the time-out.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // A whole line is there for read_line now.
  bool has_line() const;

  // Closes its input, waits for its end and for the end of its output: its exit status,
  // or 128 + the signal that ended it; -1 (a test failure) after the time-out.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Its peak resident memory in kB, once wait() has seen it end.
  long peak_memory_kb() const { return peak_memory_kb_; }
  // Sends `sig` (SIGTERM by default) and waits as wait() does.
  int stop(int sig = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  void read_outputs();
  bool wait_for_text(const std::string& buffer, std::string_view text, std::chrono::milliseconds timeout) const;

  pid_t pid_ = -1;
  int input_ = -1, output_fd_ = -1, errors_fd_ = -1, wake_[2] = {-1, -1};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::string output_, errors_;
  long peak_memory_kb_ = 0;
  std::size_t lines_read_ = 0;  // bytes of output_ handed out by read_line
  bool ended_ = false;          // both pipes closed (or the reader told to stop)
  std::thread reader_;
};

// Runs a program to its end; its exit status, standard output and error output, and the
// memory it took.
struct RunResult {
  int status = -1;
  std::string output;
  std::string errors;
  long peak_memory_kb = 0;  // its peak resident memory
};
RunResult run_program(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace orvena::testing
