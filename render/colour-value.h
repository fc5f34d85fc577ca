// Reduction of one 8-bit colour component to a ribbon value of 5 or 7 bits, dithered
// with the C run-time's linear congruential generator (one state per thread).
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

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
  // Written without branches: the raise depends on a random draw and would mispredict.
  if (bits_per_pixel == 5) {
    const int q = u >> 3;
    return static_cast<BYTE>(q + ((q < 31) & ((u & 7) > (r >> 12))));
  }
  const int q = u >> 1;
  return static_cast<BYTE>(q + ((q < 127) & (q != 63) & ((u & 1) > (r >> 14))));  // 63 never becomes 64
}

// Same, drawing from the calling thread's generator.
BYTE colour_value(BYTE component, bool masked, int bits_per_pixel);

}  // namespace orvena::render
