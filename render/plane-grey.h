// One-byte-per-pixel planes taken from a card raster: the grey plane and the AND of
// two planes.
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

// grey = (299 R + 587 G + 114 B) / 1000 for every pixel, written to a width x height
// plane in the raster's memory order.
void grey_plane(const BYTE* raster, int width, int height, BYTE* plane);

// plane[i] &= other[i] for the first `size` bytes.
void and_planes(BYTE* plane, const BYTE* other, size_t size);

}  // namespace orvena::render
