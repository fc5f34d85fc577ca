// Single-pass panel production: every pixel is visited once per pass, in printer
// order, and its value or bit goes straight into the panel's coder.
#include "render/panel-compose.h"

#include <cstring>
#include <new>

#include "render/colour-value.h"

namespace render {

BOOL ColourPanels::allocate() {
  for (PanelPayload& p : payload)
    if (!p.allocate(kColourPayloadCapacity)) return FALSE;
  return TRUE;
}

BOOL BitPanel::allocate() {
  plane.reset(new (std::nothrow) BitPlane);
  return plane && payload.allocate(kBitPayloadCapacity);
}

namespace {

bool fits_panel(int width, int height) {
  return width > 0 && height > 0 && static_cast<long long>(width) * height <= kPanelPixels;
}

}  // namespace

// flatten: the per-pixel lambdas must be inlined into the scan loops.
[[gnu::flatten]] BOOL code_colour_panels(const BYTE* raster, int width, int height, const ScanOrder& order, PixelMask mask,
                        int bits_per_pixel, ColourPanels& panels) {
  if (!fits_panel(width, height)) return FALSE;
  ColourCoder y(panels.payload[0]);
  ColourCoder m(panels.payload[1]);
  ColourCoder c(panels.payload[2]);
  bool used_y = false;
  bool used_m = false;
  bool used_c = false;
  bool first = true;
  DWORD state = thread_rand_state();
  scan_panel(order, width, height, [&](int x, int r) {
    const BYTE* p = raster + 3 * (static_cast<size_t>(r) * width + x);
    const bool masked = mask && mask->contains(x, r);
    const BYTE vy = colour_value(p[2], masked, bits_per_pixel, state);
    const BYTE vm = colour_value(p[1], masked, bits_per_pixel, state);
    const BYTE vc = colour_value(p[0], masked, bits_per_pixel, state);
    if (first) {
      y.start(vy);
      m.start(vm);
      c.start(vc);
      first = false;
      return;
    }
    y.add(vy);
    m.add(vm);
    c.add(vc);
    used_y |= vy > 1;
    used_m |= vm > 1;
    used_c |= vc > 1;
  });
  thread_rand_state() = state;
  y.finish();
  m.finish();
  c.finish();
  panels.used[0] = used_y;
  panels.used[1] = used_m;
  panels.used[2] = used_c;
  return TRUE;
}

[[gnu::flatten]] BOOL code_black_pixels(BYTE* raster, int width, int height, const ScanOrder& order, PixelMask mask, int threshold,
                       bool whiten, BitPanel& panel) {
  if (!fits_panel(width, height)) return FALSE;
  std::memset(panel.plane->bytes, 0, sizeof panel.plane->bytes);
  BitPanelScan scan(*panel.plane, panel.payload);
  scan_panel(order, width, height, [&](int x, int r) {
    BYTE* p = raster + 3 * (static_cast<size_t>(r) * width + x);
    const bool ink = p[0] < threshold && p[1] < threshold && p[2] < threshold && !(mask && mask->contains(x, r));
    if (ink && whiten) p[0] = p[1] = p[2] = 255;
    scan.push(ink);
  });
  scan.finish();
  panel.used = scan.used();
  return TRUE;
}

[[gnu::flatten]] BOOL code_plane_below(const BYTE* plane, int width, int height, const ScanOrder& order, PixelMask mask,
                      int threshold, BitPanel& panel) {
  if (!fits_panel(width, height)) return FALSE;
  std::memset(panel.plane->bytes, 0, sizeof panel.plane->bytes);
  BitPanelScan scan(*panel.plane, panel.payload);
  scan_panel(order, width, height, [&](int x, int r) {
    scan.push(plane[static_cast<size_t>(r) * width + x] < threshold && !(mask && mask->contains(x, r)));
  });
  scan.finish();
  panel.used = scan.used();
  return TRUE;
}

}  // namespace render
