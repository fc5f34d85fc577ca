// Spooler calls beyond winspool, for the `orvena` command and the service
// control stand-in: what became of a job after it left its queue, and stopping
// the service. Both return a Windows error code.
#pragma once

#include <string>

#include "platform/base/win32-types.h"

namespace orvena::spooler {

struct JobOutcome {
  bool finished = false;   // the job left its queue
  bool succeeded = false;  // and it printed to its end without an error
  DWORD status = 0;        // its last status bits
  std::string status_text; // its last status text
};

// ERROR_INVALID_PARAMETER for a job the spooler does not know (any more).
DWORD query_job_outcome(DWORD job_id, JobOutcome& out);

// Asks orvena-spoold to stop (administer right needed).
DWORD request_spooler_shutdown();

}  // namespace orvena::spooler
