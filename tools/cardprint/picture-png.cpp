// PNG pictures: the chunk walk bounds what libpng is given, the header bounds the size,
// then libpng's simplified reader writes the rows bottom-up straight into the bitmap.
#include <png.h>

#include "tools/cardjob/png-chunks.h"
#include "tools/cardprint/picture-private.h"

namespace orvena::cardprint {

namespace {

struct PngReader {
  png_image image{};
  PngReader() { image.version = PNG_IMAGE_VERSION; }
  ~PngReader() { png_image_free(&image); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
};

}  // namespace

bool decode_png(const std::uint8_t* bytes, std::size_t size, const std::string& name, Picture& picture,
                std::string& error) {
  if (std::string layout; !orvena::cardjob::png_chunks_fit(bytes, size, layout)) {
    error = "cannot read the picture " + name + ": " + layout;
    return false;
  }
  PngReader reader;
  png_image& image = reader.image;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    error = "cannot read the picture " + name + ": " + image.message;
    return false;
  }
  if (!picture_size_fits(image.width, image.height, name, error)) return false;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.bits.assign(static_cast<std::size_t>(picture.stride()) * picture.height, 0);
  image.format = PNG_FORMAT_BGR;
  const png_color white{255, 255, 255};
  // A negative stride asks for the rows bottom-up, as the bitmap keeps them.
  if (!png_image_finish_read(&image, &white, picture.bits.data(), -picture.stride(), nullptr)) {
    error = "cannot read the picture " + name + ": " + image.message;
    picture = Picture{};
    return false;
  }
  return true;
}

}  // namespace orvena::cardprint
