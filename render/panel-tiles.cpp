// Gathering of tiles from rasters and byte planes.
#include "render/panel-tiles.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

namespace orvena::render {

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

// Transposes a 16 x 16 byte matrix held as 16 rows: four rounds of interleaving row p
// with row p + 8.
void transpose16(__m128i v[16]) {
  for (int round = 0; round < 4; ++round) {
    __m128i next[16];
    for (int p = 0; p < 8; ++p) {
      next[2 * p] = _mm_unpacklo_epi8(v[p], v[p + 8]);
      next[2 * p + 1] = _mm_unpackhi_epi8(v[p], v[p + 8]);
    }
    for (int p = 0; p < 16; ++p) v[p] = next[p];
  }
}

}  // namespace

void gather_components(const BYTE* raster, int width, const ScanLines& s, const Tile& t, TileComponents& out) {
  const auto [first, line_step, pixel_step] = geometry(3, width, s, t);
  auto store = [&out](int l, int i, const BYTE* p) {
    out.c[0][l][i] = p[0];
    out.c[1][l][i] = p[1];
    out.c[2][l][i] = p[2];
  };
  if (t.lines == 1) {
    for (int i = 0; i < t.length; ++i) store(0, i, raster + first + i * pixel_step);
    return;
  }
  int i = 0;
  if (t.lines == kTileLines) {
    // The 16 columns of 16 rows at once: 48 bytes per row, transposed in three blocks of
    // 16 x 16 bytes; byte 3 m + k of a row is component k of the m-th pixel in memory.
    const ptrdiff_t lowest = std::min<ptrdiff_t>(0, (kTileLines - 1) * line_step);
    const bool reversed = line_step < 0;
    for (; i + 16 <= t.length; i += 16) {
      // Rows lie a page apart or so, beyond the hardware's prefetching: fetch the next 16.
      if (i + 32 <= t.length)
        for (int r = 16; r < 32; ++r) {
          const BYTE* ahead = raster + first + (i + r) * pixel_step + lowest;
          _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
          _mm_prefetch(reinterpret_cast<const char*>(ahead + 47), _MM_HINT_T0);
        }
      for (int block = 0; block < 3; ++block) {
        __m128i rows[16];
        for (int r = 0; r < 16; ++r)
          rows[r] = _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(raster + first + (i + r) * pixel_step + lowest + 16 * block));
        transpose16(rows);
        for (int b = 0; b < 16; ++b) {
          const int m = (16 * block + b) / 3;
          const int l = reversed ? kTileLines - 1 - m : m;
          _mm_store_si128(reinterpret_cast<__m128i*>(&out.c[(16 * block + b) % 3][l][i]), rows[b]);
        }
      }
    }
  }
  for (; i < t.length; ++i) {
    const ptrdiff_t row = first + i * pixel_step;
    for (int l = 0; l < t.lines; ++l) store(l, i, raster + row + l * line_step);
  }
}

void ink_of_tile(const BYTE* plane, int width, const ScanLines& s, const Tile& t, int threshold, TileInk& out) {
  const size_t row = static_cast<size_t>((t.length + 15) & ~15);
  for (int l = 0; l < t.lines; ++l) std::memset(out.ink[l], 0, row);
  if (threshold <= 0) return;
  const BYTE limit = static_cast<BYTE>(std::min(threshold, 256) - 1);  // v < threshold <=> v <= limit
  const auto [first, line_step, pixel_step] = geometry(1, width, s, t);
  auto ink_at = [&](int l, int i) {
    out.ink[l][i] = plane[first + l * line_step + i * pixel_step] <= limit ? 0xFF : 0;
  };
  // Whether any of the 16 bytes from p is dark.
  const __m128i lim = _mm_set1_epi8(static_cast<char>(limit));
  auto any_dark = [&](const BYTE* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, lim), v)) != 0;
  };
  if (t.lines == kTileLines) {  // 16 neighbouring columns side by side in each row
    const ptrdiff_t lowest = std::min<ptrdiff_t>(0, (kTileLines - 1) * line_step);
    for (int i = 0; i < t.length; ++i) {
      if (!any_dark(plane + first + i * pixel_step + lowest)) continue;
      for (int l = 0; l < kTileLines; ++l) ink_at(l, i);
    }
    return;
  }
  int i = 0;
  if (t.lines == 1 && (pixel_step == 1 || pixel_step == -1)) {  // along a row
    const ptrdiff_t lowest = std::min<ptrdiff_t>(0, 15 * pixel_step);
    for (; i + 16 <= t.length; i += 16) {
      if (!any_dark(plane + first + i * pixel_step + lowest)) continue;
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

}  // namespace orvena::render
