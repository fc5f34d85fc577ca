// A trace-writer helper process driven over pipes: commands go to its standard input
// one per line, each answered by one line on its standard output. Failures to start,
// talk to or hear from it throw std::runtime_error with what did not happen.
#pragma once

#include <sys/types.h>

#include <string>

class WriterProcess {
 public:
  // Starts TRACE_WRITER_PATH with the module name, timestamp mode and style
  // ("program", "driver" or "network"); its environment is ours (ORVENA_NS included).
  WriterProcess(const std::string& module_name, int mode, const std::string& style = "program");
  ~WriterProcess();
  WriterProcess(const WriterProcess&) = delete;
  WriterProcess& operator=(const WriterProcess&) = delete;

  // The channel dbg_init returned (its first line of output).
  int channel() const { return channel_; }
  pid_t pid() const { return pid_; }
  // Sends one command and returns its answer (throws when none comes in time).
  std::string command(const std::string& line, int timeout_ms = 60000);
  // Sends a command without waiting for its answer.
  void send(const std::string& line);
  // The next line of output (throws after the time-out).
  std::string read_line(int timeout_ms = 60000);
  // Its output pipe, to poll for an answer without blocking.
  int output_fd() const { return from_child_; }
  // SIGKILL and reap.
  void kill_now();
  // Closes its input (it then exits) and reaps it; returns its exit status.
  int finish();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  int channel_ = -2;
  std::string pending_;
};
