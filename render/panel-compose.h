// The panel passes over a card side: black pixels to the K panel, and the Y, M and C
// values of every pixel, each coded while the side is scanned in printer order.
#pragma once

#include <memory>

#include "render/bit-coder.h"
#include "render/colour-coder.h"
#include "render/panel-scan.h"

namespace orvena::render {

// The three coded colour panels of a side (index 0 Y, 1 M, 2 C).
struct ColourPanels {
  PanelPayload payload[3];
  bool used[3] = {};  // a value above 1 at any pixel but the first of the scan

  BOOL allocate();
};

// A coded bit panel (K or O) with its plane.
struct BitPanel {
  std::unique_ptr<BitPlane> plane;
  PanelPayload payload;
  bool used = false;  // at least one bit set

  BOOL allocate();
};

// Pixel masking of a scan: nullptr, or the rectangle whose pixels are masked.
using PixelMask = const PanelRect*;

// Each pass below returns FALSE, coding nothing, for a raster that is empty or has
// more pixels than a panel (the payload buffers are sized for one panel).

// Y from blue, M from green, C from red, one generator draw per component in that
// order, masked pixels giving 0; codes all three panels in one pass. Uses and
// advances the calling thread's generator.
BOOL code_colour_panels(const BYTE* raster, int width, int height, const ScanOrder& order, PixelMask mask,
                        int bits_per_pixel, ColourPanels& panels);

// Sets the bit of every pixel whose three components are all below threshold and that
// is not masked, and codes the panel. With whiten, those pixels become white in the
// raster (black taken out of the colour panels); without it the raster is unchanged.
BOOL code_black_pixels(BYTE* raster, int width, int height, const ScanOrder& order, PixelMask mask, int threshold,
                       bool whiten, BitPanel& panel);

// Sets the bit of every pixel of a byte plane (p = r * width + x) below threshold and
// not masked, and codes the panel.
BOOL code_plane_below(const BYTE* plane, int width, int height, const ScanOrder& order, PixelMask mask,
                      int threshold, BitPanel& panel);

}  // namespace orvena::render
