// PNG decoding with libpng's simplified reader from the file's bytes once its chunks
// are known to fit, size check, and the turn of its top-down rows into the card
// raster's bottom-up memory order.
#include "tools/cardjob/png-raster.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "tools/cardjob/png-chunks.h"

namespace orvena::cardjob {

namespace {

struct ImageReader {
  png_image image{};
  ImageReader() { image.version = PNG_IMAGE_VERSION; }
  ~ImageReader() { png_image_free(&image); }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;
};

// A card side's picture is a few megabytes at most, even uncompressed.
constexpr std::uintmax_t kMaxPictureBytes = 64u << 20;

// The whole file, refused when larger than any card picture; false with a message.
bool read_picture_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxPictureBytes) {
    error = "cannot read " + path + ": not a file of at most 64 MB (a card picture is much smaller)";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

}  // namespace

bool load_card_png(const std::string& path, CardRaster& raster, std::string& error) {
  std::vector<std::uint8_t> file;
  if (!read_picture_file(path, file, error)) return false;
  if (std::string layout; !png_chunks_fit(file.data(), file.size(), layout)) {
    error = "cannot read " + path + ": " + layout;
    return false;
  }
  ImageReader reader;
  png_image& image = reader.image;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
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

}  // namespace orvena::cardjob
