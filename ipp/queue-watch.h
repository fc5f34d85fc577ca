// Reading the spooler's card queues and the state of each: the queue's status bits,
// the status texts of its jobs, and (while it has no job) the printer's own status
// and ribbon counters through the language monitor.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace orvena::ipp {

struct QueueState {
  std::string name;
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  int ribbon_level = -1;  // percent left, -1 unknown
  bool has_ribbon_tag = false;
};

// Every queue of the spooler, in its order. ask_printers false reads the spooler only
// (no query reaches a printer). False with error when the spooler cannot be asked.
bool read_queue_states(bool ask_printers, std::vector<QueueState>& queues, std::string& error);

}  // namespace orvena::ipp
