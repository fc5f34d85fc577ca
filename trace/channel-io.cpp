// Writing a line into a channel (the writer's handles), draining it and clearing it (the
// reader's), under its mutex.
#include "trace/channel-private.h"
#include "trace/trace-reader.h"

#include "platform/base/win32-errors.h"

#include <cstdio>
#include <cstring>

namespace {

// A lock failure is reported on the channel once; a failure while reporting it is not.
thread_local bool t_reporting_lock_failure = false;

}  // namespace

BOOL map_put(int channel, const char* text) {
  if (!map_lock(channel, TraceSide::writer)) {
    const DWORD error = GetLastError();
    if (channel >= 0 && channel < kTraceChannels) {
      trace_slot(channel).dropped.fetch_add(1, std::memory_order_relaxed);
    }
    // A channel that stays locked is not reported on itself: that would wait again.
    if (error != WAIT_TIMEOUT && !t_reporting_lock_failure) {
      t_reporting_lock_failure = true;
      dbg_error("WaitForMutex_put", error);
      t_reporting_lock_failure = false;
    }
    SetLastError(error);
    return FALSE;
  }
  TraceSlot& slot = trace_slot(channel);
  if (const DWORD dropped = slot.dropped.exchange(0, std::memory_order_relaxed); dropped != 0) {
    char note[96];
    const int n = std::snprintf(note, sizeof note, "<FF0000>%u trace lines dropped: the channel was locked\n",
                                static_cast<unsigned>(dropped));
    ring_put(*slot.writer.view, note, static_cast<std::size_t>(n));
  }
  ring_put(*slot.writer.view, text, std::strlen(text));
  map_unlock(channel, TraceSide::writer);
  return TRUE;
}

int map_get(int channel, char* buffer, DWORD* capacity) noexcept {
  if (buffer == nullptr || capacity == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!map_lock(channel, TraceSide::reader)) {
    return -1;
  }
  const int result = ring_get(*trace_slot(channel).reader.view, buffer, capacity);
  map_unlock(channel, TraceSide::reader);
  return result;
}

BOOL map_clear(int channel) noexcept {
  if (!map_lock(channel, TraceSide::reader)) {
    return FALSE;
  }
  ring_clear(*trace_slot(channel).reader.view);
  map_unlock(channel, TraceSide::reader);
  return TRUE;
}
