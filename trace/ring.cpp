// The ring of a channel section: append with wrap, drain with wrap detection, clear.
#include "trace/ring.h"

#include <atomic>
#include <cstring>

namespace {

// Read and written once per operation: another process may change it at any time.
std::uint32_t load_position(TraceSection& section) {
  // Reads the field once through atomic_ref, which keeps the access well defined while another
  // process may write the same field; callers then use only this copy.
  return std::atomic_ref<std::uint32_t>(section.write_position).load(std::memory_order_relaxed);
}

void store_position(TraceSection& section, std::uint32_t position) {
  std::atomic_ref<std::uint32_t>(section.write_position).store(position, std::memory_order_relaxed);
}

// Searches [from, to) of the ring only and returns nullptr when that range holds no newline.
const char* find_newline(const TraceSection& section, std::size_t from, std::size_t to) {
  return static_cast<const char*>(std::memchr(section.ring + from, '\n', to - from));
}

}  // namespace

void ring_clear(TraceSection& section) {
  std::memset(section.ring, 0, kTraceRingSize);
  store_position(section, 0);
}

void ring_put(TraceSection& section, const char* text, std::size_t n) {
  std::size_t w = load_position(section);
  // The position comes from shared memory, so a value out of range counts as corruption: the ring
  // is cleared and the text starts at 0.
  if (w >= kTraceRingSize) {
    ring_clear(section);
    w = 0;
  }
  if (n == 0) {
    return;
  }
  if (n > kTraceRingSize) {
    n = kTraceRingSize;
  }
  // k is the part that fits before the ring's end, and the rest wraps to 0. With ring size R, w =
  // R - 10 and n = 25, 10 bytes go at the end, 15 at the start, and next = 15.
  const std::size_t k = n < kTraceRingSize - w ? n : kTraceRingSize - w;
  std::memcpy(section.ring + w, text, k);
  std::size_t next = w + n;
  if (k != n) {
    std::memcpy(section.ring, text + k, n - k);
    next = n - k;
  }
  // Ending exactly on the ring's end stores 0, which keeps the position in 0..R-1.
  store_position(section, next == kTraceRingSize ? 0 : static_cast<std::uint32_t>(next));
}

int ring_get(TraceSection& section, char* buffer, DWORD* capacity) {
  const std::size_t w = load_position(section);
  if (w >= kTraceRingSize) {
    if (*capacity < 1) {
      return -1;
    }
    ring_clear(section);
    buffer[0] = '\0';
    *capacity = 0;
    return 0;
  }
  // ring_clear leaves every byte 0, so the bytes at and after w stay 0 until a write has gone all
  // the way round. A non-zero byte there means the ring has wrapped.
  const bool wrapped = section.ring[w] != 0 || section.ring[(w + 1) % kTraceRingSize] != 0;
  const std::size_t available = wrapped ? kTraceRingSize : w;
  // A wrapped ring needs room for all R bytes plus the terminator, even though the partial oldest
  // line is then left out.
  if (*capacity < available + 1) {
    return -1;
  }
  std::size_t length = 0;
  if (!wrapped) {
    std::memcpy(buffer, section.ring, w);
    length = w;
  } else {
    // The oldest line is partly overwritten: start after the first newline from w on.
    std::size_t start = 0;
    // The search runs first from w to the end, which holds the oldest bytes, and then from 0 to w.
    // Text is delivered from just after that newline, so it never begins with a partial line.
    if (const char* nl = find_newline(section, w, kTraceRingSize)) {
      start = static_cast<std::size_t>(nl - section.ring) + 1;
      // A newline in the ring's last byte makes delivery start at 0.
      start = start == kTraceRingSize ? 0 : start;
    } else if (const char* nl0 = find_newline(section, 0, w)) {
      start = static_cast<std::size_t>(nl0 - section.ring) + 1;
    } else {
      *capacity = 0;
      return -1;
    }
    // When start > w the text runs from start to the end and then from 0 to w: with w = 100 and
    // start = 150 that is R - 150 bytes, then 100. Otherwise it is only start..w.
    if (start > w) {
      std::memcpy(buffer, section.ring + start, kTraceRingSize - start);
      std::memcpy(buffer + (kTraceRingSize - start), section.ring, w);
      length = kTraceRingSize - start + w;
    } else {
      std::memcpy(buffer, section.ring + start, w - start);
      length = w - start;
    }
  }
  buffer[length] = '\0';
  *capacity = static_cast<DWORD>(length);
  ring_clear(section);
  // The result is w only for a wrapped ring, so a wrapped drain with w = 0 also returns 0.
  return wrapped ? static_cast<int>(w) : 0;
}

void ring_read_name(const TraceSection& section, char* out) {
  std::memcpy(out, section.module_name, kTraceNameSize);
  out[kTraceNameSize] = '\0';
}

void ring_write_name(TraceSection& section, const char* name) {
  // strnlen stops at 32 bytes, so a name of 32 characters fills the field with no terminator and a
  // shorter one is zero-padded.
  const std::size_t n = strnlen(name, kTraceNameSize);
  std::memcpy(section.module_name, name, n);
  std::memset(section.module_name + n, 0, kTraceNameSize - n);
}
