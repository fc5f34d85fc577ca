// Debug dumps of rasters and planes as 24-bit bitmap files in the temporary folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/win32-types.h"

namespace orvena::render {

// The next dump file name for pattern: "%s" becomes the temporary folder (with its
// trailing separator) and "%d" a counter kept per pattern, starting at 1. Thread-safe.
// Example: "%sK_%d.bmp" -> "/tmp/K_1.bmp", then "/tmp/K_2.bmp".
std::string next_dump_path(std::string_view pattern);

// Writes a width x height image (bytes_per_pixel 3: red, green, blue; 1: grey) in its
// memory order (rows bottom-up, as a bitmap stores them) to path as an uncompressed
// 24-bit bitmap. A 1004 x 640 image gives the 1,927,734-byte file. FALSE with the
// last error set when the file cannot be created or written.
BOOL write_raster_dump(const std::string& path, const BYTE* pixels, int width, int height, int bytes_per_pixel);

}  // namespace orvena::render
