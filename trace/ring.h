// The channel section's layout and the ring operations on it, as pure functions over
// the mapped bytes (callers hold the channel mutex). The section is shared memory any
// user may write, so every operation reads the write position once, checks it, and
// never indexes outside the section whatever the content.
#pragma once

#include "platform/base/win32-types.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the section layout is little-endian");

constexpr std::size_t kTraceRingSize = 204764;
constexpr std::size_t kTraceNameSize = 32;
constexpr std::size_t kTraceSectionSize = 204800;

struct TraceSection {
  char ring[kTraceRingSize];         // trace text, no terminators, 0 where never written
  char module_name[kTraceNameSize];  // zero-padded; 32 characters have no terminator
  std::uint32_t write_position;      // where the next byte goes, 0 .. kTraceRingSize - 1
};
static_assert(sizeof(TraceSection) == kTraceSectionSize);
static_assert(offsetof(TraceSection, module_name) == 204764);
static_assert(offsetof(TraceSection, write_position) == 204796);

// Appends n bytes, wrapping at the ring's end. Text longer than the ring keeps its
// first kTraceRingSize bytes. A write position out of range means a corrupt ring:
// it is emptied first and the text starts at 0.
void ring_put(TraceSection& section, const char* text, std::size_t n);

// Drains the ring into buffer, capacity in and out, with map_get's results:
// -1 (buffer smaller than the available text + 1, or a wrapped ring without any
// newline: nothing delivered, ring unchanged); otherwise 0, or the write position
// when the ring had wrapped, with the text terminated, capacity = its length, and
// the ring emptied. A write position out of range is a corrupt ring: it is emptied
// and 0 bytes are delivered with result 0.
int ring_get(TraceSection& section, char* buffer, DWORD* capacity);

// Zero-fills the ring and sets the write position to 0.
void ring_clear(TraceSection& section);

// The module name field as a terminated string (out holds kTraceNameSize + 1 bytes).
void ring_read_name(const TraceSection& section, char* out);

// Stores a name: its first kTraceNameSize characters, zero-padded.
void ring_write_name(TraceSection& section, const char* name);
