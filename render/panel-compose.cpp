// Single-pass panel production: every pixel is visited once per pass, in printer
// order, and its value or bit goes straight into the panel's coder.
#include "render/panel-compose.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <emmintrin.h>

#include "render/colour-value-line.h"
#include "render/colour-value.h"
#include "render/panel-tiles.h"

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

__m128i load16(const BYTE* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

BYTE largest(const BYTE* values, int n) {
  BYTE top = 0;
  for (int i = 0; i < n; ++i) top = std::max(top, values[i]);
  return top;
}

// The ink of pixels i to i + 15 as bits.
std::uint32_t ink_bits(const BYTE* ink, int i) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(load16(ink + i)));
}

void push_ink(BitPanelScan& scan, const BYTE* ink, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) scan.push_bits(ink_bits(ink, i), 16);
  if (i < n) scan.push_bits(ink_bits(ink, i) & ((1u << (n - i)) - 1u), n - i);
}

// Clears the ink of the masked pixels of line l of a tile.
void clear_masked(const ScanLines& s, PixelMask mask, const Tile& t, int l, BYTE* ink) {
  if (!mask) return;
  const LineSpan m = tile_span_in_rect(s, t.first_line + l, t.first_pixel, t.length, *mask);
  std::memset(ink + m.first, 0, static_cast<size_t>(m.last - m.first));
}

// The bit panel of a scan: gather(tile) reads each tile, then ink_of_line(tile, l, ink)
// gives the ink bytes of its line l.
template <class Gather, class InkOfLine>
void code_ink(const ScanLines& s, BitPanel& panel, Gather gather, InkOfLine ink_of_line) {
  std::memset(panel.plane->bytes, 0, sizeof panel.plane->bytes);
  BitPanelScan scan(*panel.plane, panel.payload);
  alignas(16) BYTE ink[kTileLength];
  scan_tiles(s, [&](const Tile& t) {
    gather(t);
    for (int l = 0; l < t.lines; ++l) {
      ink_of_line(t, l, ink);
      push_ink(scan, ink, t.length);
    }
  });
  scan.finish();
  panel.used = scan.used();
}

}  // namespace

BOOL code_colour_panels(const BYTE* raster, int width, int height, const ScanOrder& order, PixelMask mask,
                        int bits_per_pixel, ColourPanels& panels) {
  if (!fits_panel(width, height)) return FALSE;
  ColourCoder coders[3] = {ColourCoder(panels.payload[0]), ColourCoder(panels.payload[1]),
                           ColourCoder(panels.payload[2])};
  BYTE top[3] = {};  // largest value after the first pixel of the scan
  bool first = true;
  TileComponents tile{};
  alignas(16) BYTE values[3][kTileLength];
  BYTE* const value_lines[3] = {values[0], values[1], values[2]};
  const ScanLines s = scan_lines(order, width, height);
  DWORD state = thread_rand_state();
  scan_tiles(s, [&](const Tile& t) {
    gather_components(raster, width, s, t, tile);
    for (int l = 0; l < t.lines; ++l) {
      BYTE* const components[3] = {tile.c[2][l], tile.c[1][l], tile.c[0][l]};  // Y, M, C
      if (mask) {  // a masked pixel gives 0: as if its components were white
        const LineSpan m = tile_span_in_rect(s, t.first_line + l, t.first_pixel, t.length, *mask);
        for (BYTE* c : components) std::memset(c + m.first, 255, static_cast<size_t>(m.last - m.first));
      }
      colour_values_of_line(components, t.length, bits_per_pixel, state, value_lines);
      int i = 0;
      if (first) {
        for (int k = 0; k < 3; ++k) coders[k].start(values[k][0]);
        i = 1;
        first = false;
      }
      for (int k = 0; k < 3; ++k) {
        top[k] = std::max(top[k], largest(values[k] + i, t.length - i));
        coders[k].add_values(values[k] + i, static_cast<DWORD>(t.length - i));
      }
    }
  });
  thread_rand_state() = state;
  for (int k = 0; k < 3; ++k) {
    coders[k].finish();
    panels.used[k] = top[k] > 1;
  }
  return TRUE;
}

BOOL code_black_pixels(BYTE* raster, int width, int height, const ScanOrder& order, PixelMask mask, int threshold,
                       bool whiten, BitPanel& panel) {
  if (!fits_panel(width, height)) return FALSE;
  const ScanLines s = scan_lines(order, width, height);
  const ptrdiff_t line_step = 3 * (static_cast<ptrdiff_t>(s.line_dr) * width + s.line_dx);
  const ptrdiff_t pixel_step = 3 * (static_cast<ptrdiff_t>(s.pixel_dr) * width + s.pixel_dx);
  TileInk tile;
  code_ink(
      s, panel, [&](const Tile& t) { ink_of_tile(raster, 3, width, s, t, threshold, tile); },
      [&](const Tile& t, int l, BYTE* ink) {
        std::memcpy(ink, tile.ink[l], sizeof tile.ink[l]);
        clear_masked(s, mask, t, l, ink);
        if (!whiten) return;
        const ptrdiff_t line = 3 * (static_cast<ptrdiff_t>(s.r(t.first_line)) * width + s.x(t.first_line)) +
                               l * line_step + t.first_pixel * pixel_step;
        for (int i = 0; i < t.length; i += 16)
          for (std::uint32_t bits = ink_bits(ink, i); bits != 0; bits &= bits - 1) {
            BYTE* p = raster + line + (i + __builtin_ctz(bits)) * pixel_step;
            p[0] = p[1] = p[2] = 255;
          }
      });
  return TRUE;
}

BOOL code_plane_below(const BYTE* plane, int width, int height, const ScanOrder& order, PixelMask mask,
                      int threshold, BitPanel& panel) {
  if (!fits_panel(width, height)) return FALSE;
  const ScanLines s = scan_lines(order, width, height);
  TileInk tile;
  code_ink(
      s, panel, [&](const Tile& t) { ink_of_tile(plane, 1, width, s, t, threshold, tile); },
      [&](const Tile& t, int l, BYTE* ink) {
        std::memcpy(ink, tile.ink[l], sizeof tile.ink[l]);
        clear_masked(s, mask, t, l, ink);
      });
  return TRUE;
}

}  // namespace render
