// Reference drawings for the rendering tests: a white RGB canvas drawn directly with
// Cairo (aliased), and the comparison of a DC's pixels with it.
#pragma once

#include <cairo.h>

#include <functional>
#include <vector>

#include "platform/gdi/wingdi.h"

namespace orvena::gdi::testing {

// Pixels as 0xRRGGBB, row-major, top row first.
using Pixels = std::vector<DWORD>;

Pixels cairo_reference(int width, int height, const std::function<void(cairo_t*)>& draw);
// The pixels of the bitmap selected into a memory DC.
Pixels dc_pixels(HDC dc, HBITMAP bitmap, int width, int height);
// Pixels whose channels differ by more than `channel` between the two images.
int differing_pixels(const Pixels& a, const Pixels& b, int channel = 2);

}  // namespace orvena::gdi::testing
