// The trace channel, reader side (tracecat, the viewer): the directory of the ten
// channels and draining one. A reader registers no channel of its own.
//
// A program may read the channel it writes itself (a tray program showing its own
// trace): the reader opens and closes handles of its own, so map_close and dir_get never
// end the writer's hold on its channel, nor dbg_end the reader's, from any thread.
//
// Channels live in shared memory any user may write, so the reader trusts nothing in
// them: a write position out of range counts as a corrupt ring, which is emptied
// and read as empty (result 0); a module name of 32 characters without terminator
// is read as those 32 characters; nothing outside the section is ever read.
#pragma once

#include "platform/base/win32-types.h"

constexpr int kTraceChannels = 10;
constexpr DWORD kTraceDrainBufferSize = 204765;  // one ring and the terminator

// Closes this process's handles to every channel, then reads the module names of
// the existing channels. FALSE when a channel exists but cannot be mapped (the names
// after it stay empty).
BOOL dir_get() noexcept;

// The module name of channel n as dir_get last saw it ("" for an absent channel or
// an n out of range). Valid until the next dir_get or map_close of that channel.
const char* dir_name(int channel) noexcept;

// Drains channel n into buffer (capacity in bytes in, delivered length out; the text
// is terminated). Returns -1 on failure (channel absent, buffer smaller than the
// available text + 1, a wrapped ring without any newline: nothing is delivered and
// the ring stays as it was); otherwise 0, or the ring's write position when it had
// wrapped since the last drain (lines were lost: show "... overflow ..." first).
// The channel stays open in this process until map_close.
int map_get(int channel, char* buffer, DWORD* capacity) noexcept;

// Empties channel n's ring.
BOOL map_clear(int channel) noexcept;

// Closes this process's handles to channel n and clears its record.
void map_close(int channel) noexcept;

// The program's file version from its version resource (as dbg_init reports it), or
// "unknown". Valid until the next call.
const char* program_version() noexcept;
