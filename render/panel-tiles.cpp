// Gathering of tiles from rasters and byte planes.
#include "render/panel-tiles.h"

#include <cstddef>

namespace render {

namespace {

// store(l, i, pixel) for every pixel of the tile; kBytes bytes per raster pixel.
template <int kBytes, class Store>
void gather(const BYTE* base, int width, const ScanLines& s, const Tile& t, Store store) {
  const ptrdiff_t line_step = kBytes * (static_cast<ptrdiff_t>(s.line_dr) * width + s.line_dx);
  const ptrdiff_t pixel_step = kBytes * (static_cast<ptrdiff_t>(s.pixel_dr) * width + s.pixel_dx);
  const ptrdiff_t first =
      kBytes * (static_cast<ptrdiff_t>(s.r(t.first_line)) * width + s.x(t.first_line)) + t.first_pixel * pixel_step;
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

LineSpan tile_span_in_rect(const ScanLines& s, int j, int first, int length, const PanelRect& rect) {
  const LineSpan span = span_in_rect(s, j, rect);
  const int lo = std::max(span.first, first) - first;
  const int hi = std::min(span.last, first + length) - first;
  return lo < hi ? LineSpan{lo, hi} : LineSpan{};
}

}  // namespace render
