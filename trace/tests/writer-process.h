// A trace-writer helper process driven over pipes: commands go to its standard input
// one per line, each answered by one line on its standard output. A writer that does not
// start, answer or report its channel fails the test (and throws where the test cannot
// go on without it).
#pragma once

#include "platform/base/tests/test-process.h"

#include <string>

class WriterProcess {
 public:
  // Starts TRACE_WRITER_PATH with the module name, timestamp mode and style
  // ("program", "driver" or "network"); its environment is ours (ORVENA_NS included).
  WriterProcess(const std::string& module_name, int mode, const std::string& style = "program");
  // Lets a writer still running end as it would (its input closed), and reaps it.
  ~WriterProcess() { finish(); }

  // The channel dbg_init returned (its first line of output).
  int channel() const { return channel_; }
  pid_t pid() const { return child_.pid(); }
  // Sends one command and returns its answer.
  std::string command(const std::string& line, int timeout_ms = 60000);
  // Sends a command without waiting for its answer.
  void send(const std::string& line) { child_.write_line(line); }
  // The next line of output.
  std::string read_line(int timeout_ms = 60000) { return child_.read_line(std::chrono::milliseconds(timeout_ms)); }
  // An answer is there to read without waiting.
  bool has_answer() const { return child_.has_line(); }
  // SIGKILL and reap.
  void kill_now() { child_.stop(SIGKILL); }
  // Closes its input (it then exits) and reaps it; returns its exit status.
  int finish() { return child_.wait(); }

 private:
  orvena::testing::Child child_;
  int channel_ = -2;
};
