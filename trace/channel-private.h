// Internals shared by the channel and writer files: the module-local slot table and
// the channel operations the public functions are built from.
#pragma once

#include "platform/base/win32-types.h"
#include "trace/ring.h"
#include "trace/trace.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// Timing of timestamped lines, in high-resolution counter units.
struct TraceTiming {
  std::int64_t start = 0;                  // the count at dbg_init
  std::atomic<std::int64_t> previous = 0;  // the count of the previous timestamped line
  std::int64_t frequency = 1;
};

// One record per channel number. A record without mutex handle counts as closed.
struct TraceSlot {
  std::atomic<HANDLE> mutex = nullptr;
  HANDLE section = nullptr;
  TraceSection* view = nullptr;
  std::atomic<int> mode = 0;
  TraceTiming timing;
  char name[kTraceNameSize + 1] = {};
  std::mutex open_lock;  // guards opening and closing the record within this process
  // Lines this process could not write because the channel stayed locked; written as
  // one line once the channel can be taken again.
  std::atomic<DWORD> dropped = 0;
  // The last wait for the mutex ran out: until it is taken again, lines do not wait.
  std::atomic<bool> stalled = false;
};

TraceSlot& trace_slot(int channel);

// Registers a name: its existing channel, or a new one at the lowest free number.
int map_init(const char* module_name);
// Appends text to the channel under its mutex; on a lock failure the line is dropped
// and reported once on the module's channel.
BOOL map_put(int channel, const char* text);
// Takes the channel's mutex, opening the channel first when the record is closed.
// Any process may hold the mutex, so the wait is bounded: FALSE with WAIT_TIMEOUT when
// it was not free in time. With the mutex held, a section someone cut short is set
// back to its size and its ring emptied as corrupt.
BOOL map_lock(int channel);
void map_unlock(int channel);
// The version string of a module (nullptr: the program), or "unknown".
const char* module_version(HMODULE module);

// The module's style (writer-lines.cpp).
const TraceStyle& trace_style();
