// Grey conversion of a raster and the byte-wise AND of two planes.
#include "render/plane-grey.h"

namespace orvena::render {

void grey_plane(const BYTE* raster, int width, int height, BYTE* plane) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) {
    const BYTE* p = raster + 3 * i;
    plane[i] = static_cast<BYTE>((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
  }
}

void and_planes(BYTE* plane, const BYTE* other, size_t size) {
  for (size_t i = 0; i < size; ++i) plane[i] &= other[i];
}

}  // namespace orvena::render
