// PNG decoding with libpng's simplified reader, size check, and the turn of its
// top-down rows into the card raster's bottom-up memory order.
#include "tools/cardjob/png-raster.h"

#include <png.h>

#include <algorithm>
#include <string>

namespace cardjob {

namespace {

struct ImageReader {
  png_image image{};
  ImageReader() { image.version = PNG_IMAGE_VERSION; }
  ~ImageReader() { png_image_free(&image); }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
};

}  // namespace

bool load_card_png(const std::string& path, CardRaster& raster, std::string& error) {
  ImageReader reader;
  png_image& image = reader.image;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  const int w = static_cast<int>(image.width);
  const int h = static_cast<int>(image.height);
  if (!((w == 1004 && h == 640) || (w == 640 && h == 1004))) {
    error = path + " is " + std::to_string(w) + "x" + std::to_string(h) +
            "; a card side must be 1004x640 (landscape) or 640x1004 (portrait), pictures are not scaled";
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  const size_t stride = 3 * static_cast<size_t>(w);
  std::vector<BYTE> top_down(stride * h);
  const png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, top_down.data(), static_cast<png_int_32>(stride), nullptr)) {
    error = "cannot read " + path + ": " + image.message;
    return false;
  }
  raster.width = w;
  raster.height = h;
  raster.bytes.resize(top_down.size());
  for (int r = 0; r < h; ++r)  // memory row r is picture row h - 1 - r
    std::copy_n(top_down.data() + (h - 1 - r) * stride, stride, raster.bytes.data() + r * stride);
  return true;
}

}  // namespace cardjob
