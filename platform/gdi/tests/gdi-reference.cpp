// Cairo reference drawings and pixel comparison for the rendering tests.
#include "platform/gdi/tests/gdi-reference.h"

#include <cstdlib>

namespace orvena::gdi::testing {

// The canvas starts white and antialiasing is turned off, so the reference matches aliased GDI
// output pixel for pixel.
Pixels cairo_reference(int width, int height, const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  draw(cr);
  cairo_destroy(cr);
  // Flushes pending drawing before the pixel data is read directly.
  cairo_surface_flush(surface);
  Pixels pixels(static_cast<std::size_t>(width) * height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * width + x] =
          reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
  cairo_surface_destroy(surface);
  return pixels;
}

Pixels dc_pixels(HDC dc, HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  // A negative height requests top-down rows, matching the Pixels order.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // Rows are padded to 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const int stride = (width * 3 + 3) & ~3;
  std::vector<BYTE> bits(static_cast<std::size_t>(stride) * height);
  Pixels pixels(static_cast<std::size_t>(width) * height);
  // A short read returns an empty vector, which differing_pixels reports as -1 against any
  // non-empty image.
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS) != height) return {};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const BYTE* p = &bits[static_cast<std::size_t>(y) * stride + 3 * x];
      // DIB bytes are blue, green, red, so p[2] is red.
      pixels[static_cast<std::size_t>(y) * width + x] = static_cast<DWORD>(p[2]) << 16 | p[1] << 8 | p[0];
    }
  return pixels;
}

int differing_pixels(const Pixels& a, const Pixels& b, int channel) {
  if (a.size() != b.size()) return -1;
  int count = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF)) > channel) {
        ++count;
        // A pixel is counted once, however many of its channels differ.
        break;
      }
  return count;
}

}  // namespace orvena::gdi::testing
