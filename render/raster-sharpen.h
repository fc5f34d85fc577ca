// Unsharp masking of a 24-bit card raster.
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

// Sharpens a width x height raster (3 bytes per pixel, rows of 3 * width bytes) in
// place with strength s. FALSE only when its row buffers cannot be allocated.
BOOL sharpen_raster(BYTE* raster, int width, int height, int strength);

}  // namespace orvena::render
