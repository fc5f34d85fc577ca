// The trace channel, writer side: every deliverable registers once under its module
// name and appends lines with colour mark-up (see markup.h) to its channel, a ring
// in named shared memory that tracecat and the viewer drain.
//
// Each deliverable links its own copy of this library (its state is module-local;
// the library is built with hidden visibility so that two shared libraries in one
// process never share it) and picks its line style once, before dbg_init:
//   kTraceStyleProgram  "<FF0000>Error in %s(): %u %s\n",   lines up to 1151 characters
//                       (orvenamgr, Kastelin, the tools; the default)
//   kTraceStyleDriver   "<FF0000>\tError in %s(): %u %s\n", lines up to 1151 characters
//                       (orvenadrv, OrvenaLang)
//   kTraceStyleNetwork  "<FF0000>Error in %s(): %u %s\n",   lines up to 8319 characters (kpx)
// A longer line is cut at the limit; when its format ends in "\n" the cut line still
// ends in "\n", so the next line starts on its own.
//
// None of these functions changes the calling thread's last error.
#pragma once

#include "platform/base/win32-types.h"

struct TraceStyle {
  bool indent_errors;  // error lines start with "\tError in" instead of "Error in"
  int line_limit;      // characters per line, timestamp prefix included
};

constexpr int kTraceLineLimitMax = 8319;
constexpr TraceStyle kTraceStyleProgram{false, 1151};
constexpr TraceStyle kTraceStyleDriver{true, 1151};
constexpr TraceStyle kTraceStyleNetwork{false, kTraceLineLimitMax};

// Selects this module's style; call before dbg_init (limits are kept within 64..8319).
void dbg_set_style(const TraceStyle& style) noexcept;

// Registers the module: returns its channel number 0-9, or -1 (no free channel, or
// the channel could not be made; the module then writes nothing). Timestamp mode:
// 0 none, 1 milliseconds since the previous timestamped line, else since dbg_init.
int dbg_init(const char* module_name, int timestamp_mode) noexcept;

// Formats one line (format.h conversions, %ws included) and appends it to the
// module's channel. Returns whether the line was stored.
BOOL dbg_print(const char* format, ...) noexcept;

// The error line of a failed call: the code (0: the thread's last error) with the
// system's message text, in this module's error-line style.
void dbg_error(const char* label, DWORD code) noexcept;

// The formatted text, a blank, and the bytes rendered printable: the first 80 bytes,
// " ... " when there are over 140, and the last (up to) 60; bytes outside 0x20-0x7E
// are shown as "<hh>".
void dbg_dump(const void* data, DWORD length, const char* format, ...) noexcept;

// Ends the module's use of its channel (closes its handles); a later line reopens
// the channel by number while it still exists.
void dbg_end() noexcept;
