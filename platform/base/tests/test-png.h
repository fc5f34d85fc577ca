// Writing the PNG pictures that tests feed to the programs under test.
#pragma once

#include <cstdint>
#include <string>

namespace orvena::testing {

// Writes `pixels` (top-down rows without padding, 8 bits a sample) in libpng's simplified
// `format` (PNG_FORMAT_RGB, PNG_FORMAT_GRAY, PNG_FORMAT_RGBA ...) as a PNG file at `path`;
// false when libpng refuses.
bool write_png(const std::string& path, int width, int height, std::uint32_t format, const void* pixels);

}  // namespace orvena::testing
