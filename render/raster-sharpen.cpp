// Unsharp masking: a 1 2 1 / 2 4 2 / 1 2 1 blur (divided by 16) of the interior
// pixels, and every byte moved away from its blurred value by strength times the
// difference when that difference is at least 3, clamped to 0-255.
//
// The byte pass walks the raster as `width` columns by 3 x `height` rows of bytes and
// leaves that array's outer rows and columns alone; earlier drivers printed exactly
// this. Border pixels blur to themselves and never change, so what is left of the
// rule is: in pixel row r, byte j of the row is skipped when j mod width is 0 or
// width - 1 (the row starts at 3 * width * r, a multiple of width). Blur and byte pass
// are fused: the copy keeps the original bytes, the raster receives the result.
#include "render/raster-sharpen.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace orvena::render {

namespace {

// Bytes [begin, end) of row r: above/row/below are the original rows r+1, r, r-1.
void sharpen_span(const BYTE* above, const BYTE* row, const BYTE* below, BYTE* out, size_t begin, size_t end,
                  int strength) {
  for (size_t j = begin; j < end; ++j) {
    const int blurred = (above[j - 3] + 2 * above[j] + above[j + 3] + 2 * row[j - 3] + 4 * row[j] +
                         2 * row[j + 3] + below[j - 3] + 2 * below[j] + below[j + 3]) >>
                        4;
    const int c = row[j];
    const int d = c - blurred;
    const int v = std::clamp(c + strength * d, 0, 255);
    out[j] = static_cast<BYTE>(d > -3 && d < 3 ? c : v);
  }
}

}  // namespace

BOOL sharpen_raster(BYTE* raster, int width, int height, int strength) {
  const size_t stride = 3 * static_cast<size_t>(width);
  const size_t size = stride * static_cast<size_t>(height);
  std::unique_ptr<BYTE[]> original(new (std::nothrow) BYTE[size]);
  if (!original) return FALSE;
  if (strength == 0 || width < 3 || height < 3) return TRUE;  // nothing can change
  std::memcpy(original.get(), raster, size);

  const size_t w = static_cast<size_t>(width);
  // Interior pixel bytes are [3, stride - 3); the skipped positions inside them.
  const size_t cuts[] = {w - 1, w, 2 * w - 1, 2 * w};
  for (int r = 1; r + 1 < height; ++r) {
    const BYTE* row = original.get() + r * stride;
    BYTE* out = raster + r * stride;
    size_t begin = 3;
    for (size_t cut : cuts) {
      if (cut < begin || cut >= stride - 3) continue;
      sharpen_span(row + stride, row, row - stride, out, begin, cut, strength);
      begin = cut + 1;
    }
    sharpen_span(row + stride, row, row - stride, out, begin, stride - 3, strength);
  }
  return TRUE;
}

}  // namespace orvena::render
