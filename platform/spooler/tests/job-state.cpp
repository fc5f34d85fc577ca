// Reading one job's state through the spooler's public calls.
#include "platform/spooler/tests/job-state.h"

#include <vector>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler::testing {

JobState job_state(const std::u16string& printer, DWORD job) {
  JobState state;
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) {
    state.error = GetLastError();
    return state;
  }
  DWORD needed = 0;
  // The first call, with no buffer, only asks for the size; needed stays 0 for an unknown job, so
  // found is false without a second call.
  GetJobW(h, job, 1, nullptr, 0, &needed);
  // uint64_t words align the JOB_INFO_1W at the start for its pointer fields; the extra word
  // covers a size that is not a multiple of 8.
  std::vector<std::uint64_t> buffer(needed / sizeof(std::uint64_t) + 1);
  state.found = needed > 0 && GetJobW(h, job, 1, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed);
  if (state.found) {
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    state.status = info->Status;
    if (info->pStatus) state.text = utf16_to_utf8(info->pStatus);
  } else {
    // The error is taken before ClosePrinter runs; when needed was 0 it comes from the first,
    // sizing GetJobW call.
    state.error = GetLastError();
  }
  ClosePrinter(h);
  return state;
}

bool job_gone(const std::u16string& printer, DWORD job) {
  const JobState state = job_state(printer, job);
  // Only ERROR_INVALID_PARAMETER counts as gone; failing to open the printer or any other error
  // does not.
  return !state.found && state.error == ERROR_INVALID_PARAMETER;
}

}  // namespace orvena::spooler::testing
