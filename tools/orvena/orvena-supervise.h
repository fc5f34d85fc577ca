// `orvena supervise`: what its two files share, the terminal side (signals and typed
// answers as kernel events) used by the supervisor loop.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/win32-types.h"

namespace orvena::cli {

// Ctrl-C, SIGTERM and the lines typed on standard input, turned into kernel events
// that the supervisor waits on together with the spooler's change handle. One per
// process (the signal handlers write to its pipe).
class SuperviseConsole {
 public:
  // read_input: standard input carries the answers and is read line by line.
  explicit SuperviseConsole(bool read_input);
  ~SuperviseConsole();
  SuperviseConsole(const SuperviseConsole&) = delete;
  SuperviseConsole& operator=(const SuperviseConsole&) = delete;

  // False when the pipe, the events or the thread could not be made.
  bool ready() const { return thread_.joinable(); }
  // Set (and left set) by SIGINT or SIGTERM.
  HANDLE stop_event() const { return stop_; }
  // Set when a typed line, or the end of standard input, waits to be taken.
  HANDLE input_event() const { return input_; }
  // The next typed line without its end; false when none waits.
  bool next_line(std::string& line);
  // Standard input has ended (and every line before its end was taken).
  bool input_ended();

 private:
  void run(bool read_input);
  void take_input();

  int pipe_[2] = {-1, -1};  // signals and the quit request wake the thread through it
  HANDLE stop_ = nullptr;
  HANDLE input_ = nullptr;
  std::mutex lock_;
  std::deque<std::string> lines_;
  std::string partial_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace orvena::cli
