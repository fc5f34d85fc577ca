// Reduction of one 8-bit colour component to a ribbon value of 5 or 7 bits, dithered
// with the C run-time's linear congruential generator (one state per thread).
#pragma once

#include "platform/base/win32-types.h"

namespace render {

// The run-time generator: state = state * 214013 + 2531011 (mod 2^32), result 0..32767.
inline int next_rand(DWORD& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

// The calling thread's generator state. It starts at 1 and is never reseeded, so the
// dither pattern of a side depends on everything the thread coded before it.
DWORD& thread_rand_state();

// The panel value of component v (5 bits: 0-31; any other bpp: 0-127). A masked pixel
// gives 0. Every call draws one generator value, masked or not, so the sequence of
// draws is one per component in scan order.
inline BYTE colour_value(BYTE component, bool masked, int bits_per_pixel, DWORD& state) {
  const int r = next_rand(state);
  const int u = masked ? 0 : 255 - component;
  if (bits_per_pixel == 5) {
    int q = u >> 3;
    if (q < 31 && (u - 8 * q) > (8 * r) / 32768) ++q;
    return static_cast<BYTE>(q);
  }
  int q = u >> 1;
  if (q < 127 && q != 63 && (u - 2 * q) > (2 * r) / 32768) ++q;  // 63 is never raised to 64
  return static_cast<BYTE>(q);
}

// Same, drawing from the calling thread's generator.
BYTE colour_value(BYTE component, bool masked, int bits_per_pixel);

}  // namespace render
