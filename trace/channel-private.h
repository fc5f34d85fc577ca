// Internals shared by the channel and writer files: the module-local slot table and
// the channel operations the public functions are built from.
#pragma once

#include "platform/base/win32-types.h"
#include "trace/ring.h"
#include "trace/trace.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>

// Timing of timestamped lines, in high-resolution counter units. Atomic: dbg_init and
// dbg_end set them while other threads may be stamping lines.
struct TraceTiming {
  std::atomic<std::int64_t> start = 0;     // the count at dbg_init
  std::atomic<std::int64_t> previous = 0;  // the count of the previous timestamped line
  std::atomic<std::int64_t> frequency = 1;
};

// One side's open channel: its section, view and mutex handles. A thread working in the
// view (from map_lock to map_unlock) holds `use` shared; opening and closing take it
// exclusively, so a close never pulls the view or a handle from under a line or a drain.
// Without mutex handle it counts as closed.
struct ChannelHandles {
  std::shared_mutex use;
  HANDLE mutex = nullptr;
  HANDLE section = nullptr;
  TraceSection* view = nullptr;
  // The last wait for the mutex ran out: until it is taken again, this side does not wait.
  std::atomic<bool> stalled = false;
};

// The two users of a channel in one module: the writer (dbg_init/dbg_print/dbg_end, on
// the module's own channel) and the reader (dir_get/map_get/map_clear/map_close). A
// program may be both on one channel (a tray program showing its own trace); each side
// opens and closes its own handles, so the reader's close never ends the writer's hold on
// its channel (which would remove it when this process was its last holder) nor the other
// way round.
enum class TraceSide { writer, reader };

// One record per channel number.
struct TraceSlot {
  ChannelHandles writer;
  ChannelHandles reader;
  std::atomic<int> mode = 0;  // the writer's timestamp mode
  TraceTiming timing;
  char name[kTraceNameSize + 1] = {};  // as the reader's dir_get last saw it
  // Lines this process could not write because the channel stayed locked; written as
  // one line once the channel can be taken again.
  std::atomic<DWORD> dropped = 0;

  ChannelHandles& side(TraceSide which) { return which == TraceSide::writer ? writer : reader; }
};

TraceSlot& trace_slot(int channel);

// Registers a name: its existing channel, or a new one at the lowest free number.
int map_init(const char* module_name);
// Appends text to the channel under its mutex; on a lock failure the line is dropped
// and reported once on the module's channel.
BOOL map_put(int channel, const char* text);
// Takes the channel's mutex through one side's handles, opening them first when that side
// is closed; on success the side stays in use (and its view valid) until map_unlock.
// Any process may hold the mutex, so the wait is bounded: FALSE with WAIT_TIMEOUT when
// it was not free in time. With the mutex held, a section someone cut short is set
// back to its size and its ring emptied as corrupt.
BOOL map_lock(int channel, TraceSide side);
void map_unlock(int channel, TraceSide side);
// Closes one side's handles to the channel, once no thread is working in its view; the
// reader's also forgets the channel's name, the writer's its timestamp mode and timing.
void close_channel(int channel, TraceSide side);
// The version string of a module (nullptr: the program), or "unknown".
const char* module_version(HMODULE module);

// The module's style (writer-lines.cpp).
const TraceStyle& trace_style();
