// Unsharp masking: a 1 2 1 / 2 4 2 / 1 2 1 blur of the interior pixels, then every
// byte moved away from its blurred value by strength times the difference when the
// difference is at least 3. The second pass walks the raster as width columns by
// 3 x height rows of bytes and leaves that array's outer rows and columns alone; the
// printed output of every earlier driver depends on exactly this byte set.
#include "render/raster-sharpen.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace render {

namespace {

void blur_interior(const BYTE* raster, BYTE* blurred, int width, int height) {
  const size_t stride = 3 * static_cast<size_t>(width);
  for (int r = 1; r + 1 < height; ++r) {
    const BYTE* above = raster + (r + 1) * stride;
    const BYTE* row = raster + r * stride;
    const BYTE* below = raster + (r - 1) * stride;
    BYTE* out = blurred + r * stride;
    for (size_t j = 3; j + 3 < stride; ++j) {
      const unsigned sum = above[j - 3] + 2u * above[j] + above[j + 3] +
                           2u * row[j - 3] + 4u * row[j] + 2u * row[j + 3] +
                           below[j - 3] + 2u * below[j] + below[j + 3];
      out[j] = static_cast<BYTE>(sum / 16);
    }
  }
}

BYTE sharpen_byte(int c, int b, int strength) {
  const int d = c - b;
  if (d > -3 && d < 3) return static_cast<BYTE>(c);
  const int v = c + strength * d;
  return static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

BOOL sharpen_raster(BYTE* raster, int width, int height, int strength) {
  const size_t size = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
  std::unique_ptr<BYTE[]> blurred(new (std::nothrow) BYTE[size]);
  if (!blurred) return FALSE;
  if (strength == 0 || width < 3 || height < 3) return TRUE;  // nothing can change
  std::memcpy(blurred.get(), raster, size);
  blur_interior(raster, blurred.get(), width, height);

  const size_t columns = static_cast<size_t>(width);
  const size_t rows = 3 * static_cast<size_t>(height);
  for (size_t row = 1; row + 1 < rows; ++row) {
    BYTE* c = raster + row * columns;
    const BYTE* b = blurred.get() + row * columns;
    for (size_t col = 1; col + 1 < columns; ++col) c[col] = sharpen_byte(c[col], b[col], strength);
  }
  return TRUE;
}

}  // namespace render
