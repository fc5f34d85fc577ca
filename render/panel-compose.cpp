// The panel passes of a side. Colour values and byte planes go a tile of scan lines at a
// time into their coders, in printer order; black pixels, rare in a picture, are looked
// for in memory order and set at their scan positions before the plane is coded.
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

namespace orvena::render {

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

// The ink bytes (0 or 0xFF) of n pixels, a buffer of n rounded up to 16 bytes.
void push_ink(BitPanelScan& scan, const BYTE* ink, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) scan.push_bits(ink_bits(ink, i), 16);
  if (i < n) scan.push_bits(ink_bits(ink, i) & ((1u << (n - i)) - 1u), n - i);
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

// Black pixels are rare in a picture: the raster is read in memory order, 16 pixels
// checked at once, and only the bits of dark pixels are set, at their scan positions.
BOOL code_black_pixels(BYTE* raster, int width, int height, const ScanOrder& order, PixelMask mask, int threshold,
                       bool whiten, BitPanel& panel) {
  if (!fits_panel(width, height)) return FALSE;
  BitPlane& plane = *panel.plane;
  std::memset(plane.bytes, 0, sizeof plane.bytes);
  bool used = false;
  if (threshold > 0) {
    const ScanLines s = scan_lines(order, width, height);
    const BYTE limit = static_cast<BYTE>(std::min(threshold, 256) - 1);  // v < threshold <=> v <= limit
    const __m128i lim = _mm_set1_epi8(static_cast<char>(limit));
    for (int r = 0; r < height; ++r) {
      BYTE* row = raster + 3 * static_cast<size_t>(r) * static_cast<size_t>(width);
      auto mark = [&](int x) {
        BYTE* p = row + 3 * x;
        if (p[0] > limit || p[1] > limit || p[2] > limit || (mask && mask->contains(x, r))) return;
        plane.set_bit(scan_index(s, x, r));
        used = true;
        if (whiten) p[0] = p[1] = p[2] = 255;
      };
      int x = 0;
      for (; x + 16 <= width; x += 16) {
        __m128i dark = _mm_setzero_si128();
        for (int k = 0; k < 3; ++k) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * x + 16 * k));
          dark = _mm_or_si128(dark, _mm_cmpeq_epi8(_mm_min_epu8(v, lim), v));
        }
        if (_mm_movemask_epi8(dark) == 0) continue;
        for (int k = 0; k < 16; ++k) mark(x + k);
      }
      for (; x < width; ++x) mark(x);
    }
  }
  const DWORD pixels = static_cast<DWORD>(width) * static_cast<DWORD>(height);
  code_bit_plane(plane.bytes, (pixels + 7) / 8, panel.payload);
  panel.used = used;
  return TRUE;
}

BOOL code_plane_below(const BYTE* plane, int width, int height, const ScanOrder& order, PixelMask mask, int threshold,
                      BitPanel& panel) {
  if (!fits_panel(width, height)) return FALSE;
  const ScanLines s = scan_lines(order, width, height);
  std::memset(panel.plane->bytes, 0, sizeof panel.plane->bytes);
  BitPanelScan scan(*panel.plane, panel.payload);
  TileInk tile;
  scan_tiles(s, [&](const Tile& t) {
    ink_of_tile(plane, width, s, t, threshold, tile);
    for (int l = 0; l < t.lines; ++l) {
      BYTE* ink = tile.ink[l];
      if (mask) {
        const LineSpan m = tile_span_in_rect(s, t.first_line + l, t.first_pixel, t.length, *mask);
        std::memset(ink + m.first, 0, static_cast<size_t>(m.last - m.first));
      }
      push_ink(scan, ink, t.length);
    }
  });
  scan.finish();
  panel.used = scan.used();
  return TRUE;
}

}  // namespace orvena::render
