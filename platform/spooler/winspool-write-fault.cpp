// A fault switch for tests of what a failed spooler write does to a document: with
// ORVENA_WRITE_FAULT_AFTER=N in the printing process's environment, WritePrinter
// refuses (ERROR_WRITE_FAULT) every write that would take a job past N bytes, as a
// spooler whose disk filled up would. Without the variable (always, in production) no
// write is refused and nothing is counted. Only the process's own jobs are affected.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/spooler/winspool-private.h"

namespace orvena::winspool {

bool write_refused(const PrinterHandle& h, DWORD size) {
  const char* limit_text = std::getenv("ORVENA_WRITE_FAULT_AFTER");
  if (!limit_text || !*limit_text) return false;
  char* end = nullptr;
  const unsigned long long limit = std::strtoull(limit_text, &end, 10);
  if (*end != '\0') return false;  // not a byte count: the switch stays off
  static std::mutex lock;
  static std::map<DWORD, std::uint64_t> written;  // bytes accepted per job
  std::lock_guard guard(lock);
  std::uint64_t& job = written[h.job_id];
  if (job + size > limit) {
    SetLastError(ERROR_WRITE_FAULT);
    return true;
  }
  job += size;
  return false;
}

}  // namespace orvena::winspool
