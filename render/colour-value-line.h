// The colour values of a whole scan line at once: the generator advanced in parallel
// lanes by jumping ahead, so the values come out of vectorised loops, draw for draw
// identical to one colour_value() call per component in scan order.
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

// k draws of the generator in one step: state' = state * mul + add.
struct RandJump {
  DWORD mul;
  DWORD add;
};

// The jump over k draws (k = 0 gives the identity).
RandJump rand_jump(DWORD k);

inline DWORD advance(DWORD state, RandJump jump) { return state * jump.mul + jump.add; }

// The values of n pixels (n >= 1) of a scan line: values[k][i] from components[k][i],
// k = 0 Y (from blue), 1 M (green), 2 C (red), drawing 3n values from the generator at
// state (Y, M, C per pixel), which it advances past them. Each line buffer is aligned to
// 16 bytes and holds n rounded up to a multiple of 16 bytes; what lies past n in values
// is undefined.
void colour_values_of_line(const BYTE* const components[3], int n, int bits_per_pixel, DWORD& state,
                           BYTE* const values[3]);

}  // namespace orvena::render
