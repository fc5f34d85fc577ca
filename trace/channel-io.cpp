// Writing a line into a channel, draining it and clearing it, under its mutex.
#include "trace/channel-private.h"
#include "trace/trace-reader.h"

#include "platform/base/win32-errors.h"

#include <cstring>

namespace {

// A lock failure is reported on the channel once; a failure while reporting it is not.
thread_local bool t_reporting_lock_failure = false;

}  // namespace

BOOL map_put(int channel, const char* text) {
  if (!map_lock(channel)) {
    if (!t_reporting_lock_failure) {
      t_reporting_lock_failure = true;
      dbg_error("WaitForMutex_put", GetLastError());
      t_reporting_lock_failure = false;
    }
    return FALSE;
  }
  ring_put(*trace_slot(channel).view, text, std::strlen(text));
  map_unlock(channel);
  return TRUE;
}

int map_get(int channel, char* buffer, DWORD* capacity) noexcept {
  if (buffer == nullptr || capacity == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!map_lock(channel)) {
    return -1;
  }
  const int result = ring_get(*trace_slot(channel).view, buffer, capacity);
  map_unlock(channel);
  return result;
}

BOOL map_clear(int channel) noexcept {
  if (!map_lock(channel)) {
    return FALSE;
  }
  ring_clear(*trace_slot(channel).view);
  map_unlock(channel);
  return TRUE;
}
