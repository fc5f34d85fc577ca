// PNG pictures for tests, written with libpng's simplified interface.
#include "platform/base/tests/test-png.h"

#include <png.h>

namespace orvena::testing {

bool write_png(const std::string& path, int width, int height, std::uint32_t format, const void* pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  return png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr) != 0;
}

}  // namespace orvena::testing
