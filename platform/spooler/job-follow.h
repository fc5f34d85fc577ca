// Following one job until it leaves its queue, for the programs that wait for their
// card (`orvena wait`, cardprint): each new status text is handed on as it changes.
#pragma once

#include <functional>
#include <string>

#include "platform/base/win32-types.h"
#include "platform/spooler/spooler-control.h"

namespace orvena::spooler {

struct FollowResult {
  DWORD error = 0;         // a Windows error code when the spooler could not be asked
  bool timed_out = false;  // the job was still queued when the time ran out
  bool stopped = false;    // the caller's stop condition held while the job was queued
  JobOutcome outcome;      // what became of the job (finished and succeeded tell)
};

// Asks the spooler about the job until it finishes, calling on_status_text with every
// non-empty status text that differs from the one before. timeout_seconds <= 0 waits
// as long as the job stays queued; a stop condition, when given, is asked between two
// questions and ends the wait when it holds (a printing job that was cancelled).
FollowResult follow_job(DWORD job_id, double timeout_seconds,
                        const std::function<void(const std::string&)>& on_status_text,
                        const std::function<bool()>& stop = {});

}  // namespace orvena::spooler
