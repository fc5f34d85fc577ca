// Black halftoning of a grey plane to 0 (ink) and 255 (no ink).
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

// Halftoning methods, the values of the KDither setting.
enum KDitherMethod : int {
  kDitherThreshold = 0,  // fixed threshold 128
  kDitherOrdered8 = 1,   // 8 x 8 ordered matrix M1
  kDitherOrdered8b = 2,  // 8 x 8 ordered matrix M2
  kDitherOrdered18 = 3,  // 18 x 18 ordered matrix M3
  kDitherDiffusion = 4,  // error diffusion
};

// Halftones a width x height plane (p = r * width + x) in place. FALSE for a method
// above 4 (plane unchanged) or when the error rows of method 4 cannot be allocated.
BOOL halftone_plane(BYTE* plane, int width, int height, int method);

}  // namespace orvena::render
