// A job as the spooler shows it to any client, for the end-to-end tests of every module
// that prints: whether the queue still holds it, its status bits and its status text.
#pragma once

#include <string>

#include "platform/base/win32-types.h"

namespace orvena::spooler::testing {

struct JobState {
  bool found = false;  // the queue holds the job
  DWORD error = 0;     // why not, when it does not (ERROR_INVALID_PARAMETER: no such job)
  DWORD status = 0;    // JOB_STATUS_* bits
  std::string text;    // the status text, empty when there is none
};
JobState job_state(const std::u16string& printer, DWORD job);
// The job is gone from its queue (finished).
bool job_gone(const std::u16string& printer, DWORD job);

}  // namespace orvena::spooler::testing
