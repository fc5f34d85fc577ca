// Gathering of tiles from rasters and byte planes.
#include "render/panel-tiles.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

namespace render {

namespace {

struct TileGeometry {
  ptrdiff_t first;       // offset of the tile's first pixel
  ptrdiff_t line_step;   // from a pixel to the same pixel of the next line
  ptrdiff_t pixel_step;  // from a pixel to the next along its line
};

TileGeometry geometry(int bytes_per_pixel, int width, const ScanLines& s, const Tile& t) {
  const ptrdiff_t line_step = bytes_per_pixel * (static_cast<ptrdiff_t>(s.line_dr) * width + s.line_dx);
  const ptrdiff_t pixel_step = bytes_per_pixel * (static_cast<ptrdiff_t>(s.pixel_dr) * width + s.pixel_dx);
  return {bytes_per_pixel * (static_cast<ptrdiff_t>(s.r(t.first_line)) * width + s.x(t.first_line)) +
              t.first_pixel * pixel_step,
          line_step, pixel_step};
}

// store(l, i, pixel) for every pixel of the tile; kBytes bytes per raster pixel.
template <int kBytes, class Store>
void gather(const BYTE* base, int width, const ScanLines& s, const Tile& t, Store store) {
  const auto [first, line_step, pixel_step] = geometry(kBytes, width, s, t);
  if (t.lines > 1) {  // neighbouring columns: along each raster row
    for (int i = 0; i < t.length; ++i) {
      const ptrdiff_t row = first + i * pixel_step;
      for (int l = 0; l < t.lines; ++l) store(l, i, base + row + l * line_step);
    }
  } else {
    for (int i = 0; i < t.length; ++i) store(0, i, base + first + i * pixel_step);
  }
}

}  // namespace

void gather_components(const BYTE* raster, int width, const ScanLines& s, const Tile& tile, TileComponents& out) {
  gather<3>(raster, width, s, tile, [&out](int l, int i, const BYTE* p) {
    out.c[0][l][i] = p[0];
    out.c[1][l][i] = p[1];
    out.c[2][l][i] = p[2];
  });
}

void gather_bytes(const BYTE* plane, int width, const ScanLines& s, const Tile& tile, TileBytes& out) {
  gather<1>(plane, width, s, tile, [&out](int l, int i, const BYTE* p) { out.b[l][i] = *p; });
}

void ink_of_tile(const BYTE* base, int bytes_per_pixel, int width, const ScanLines& s, const Tile& t,
                 int threshold, TileInk& out) {
  const size_t row = static_cast<size_t>((t.length + 15) & ~15);
  for (int l = 0; l < t.lines; ++l) std::memset(out.ink[l], 0, row);
  if (threshold <= 0) return;
  const BYTE limit = static_cast<BYTE>(std::min(threshold, 256) - 1);  // v < threshold <=> v <= limit
  const auto [first, line_step, pixel_step] = geometry(bytes_per_pixel, width, s, t);
  auto ink_at = [&](int l, int i) {
    const BYTE* p = base + first + l * line_step + i * pixel_step;
    bool dark = true;
    for (int k = 0; k < bytes_per_pixel; ++k) dark &= p[k] <= limit;
    out.ink[l][i] = dark ? 0xFF : 0;
  };
  // Whether any of `bytes` bytes from p (16 pixels) is dark.
  const __m128i lim = _mm_set1_epi8(static_cast<char>(limit));
  auto any_dark = [&](const BYTE* p) {
    __m128i dark = _mm_setzero_si128();
    for (int k = 0; k < bytes_per_pixel; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      dark = _mm_or_si128(dark, _mm_cmpeq_epi8(_mm_min_epu8(v, lim), v));
    }
    return _mm_movemask_epi8(dark) != 0;
  };
  if (t.lines == kTileLines) {  // 16 neighbouring columns side by side in each row
    const ptrdiff_t lowest = std::min<ptrdiff_t>(0, (kTileLines - 1) * line_step);
    for (int i = 0; i < t.length; ++i) {
      if (!any_dark(base + first + i * pixel_step + lowest)) continue;
      for (int l = 0; l < kTileLines; ++l) ink_at(l, i);
    }
    return;
  }
  int i = 0;
  if (t.lines == 1 && (pixel_step == bytes_per_pixel || pixel_step == -bytes_per_pixel)) {  // along a row
    const ptrdiff_t lowest = std::min<ptrdiff_t>(0, 15 * pixel_step);
    for (; i + 16 <= t.length; i += 16) {
      if (!any_dark(base + first + i * pixel_step + lowest)) continue;
      for (int k = 0; k < 16; ++k) ink_at(0, i + k);
    }
  }
  for (; i < t.length; ++i)
    for (int l = 0; l < t.lines; ++l) ink_at(l, i);
}

LineSpan tile_span_in_rect(const ScanLines& s, int j, int first, int length, const PanelRect& rect) {
  const LineSpan span = span_in_rect(s, j, rect);
  const int lo = std::max(span.first, first) - first;
  const int hi = std::min(span.last, first + length) - first;
  return lo < hi ? LineSpan{lo, hi} : LineSpan{};
}

}  // namespace render
