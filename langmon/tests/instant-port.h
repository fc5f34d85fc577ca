// A port record over a lower port that takes every write and acknowledges every
// read at once, for the interpreter's benchmark and fuzz target.
#pragma once

#include "langmon/langmon-private.h"

namespace langmon_test {

// Attaches the monitor's module state once (trace channel in a private namespace).
void attach_monitor_once();

// A USB port record with no job, ready for interpret_stream; owns its event.
class InstantPort {
 public:
  InstantPort();
  ~InstantPort();
  InstantPort(const InstantPort&) = delete;
  InstantPort& operator=(const InstantPort&) = delete;
  orvena::langmon::IniPort* get() { return port_; }
  // Back to the state of a new job.
  void reset();

 private:
  orvena::langmon::IniPort* port_;
};

}  // namespace langmon_test
