// What the picture decoders share inside the picture loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/cardprint/card-picture.h"

namespace orvena::cardprint {

// False with the refusal in error when a picture of this size is empty or too large.
bool picture_size_fits(std::uint64_t width, std::uint64_t height, const std::string& name, std::string& error);

bool decode_png(const std::uint8_t* bytes, std::size_t size, const std::string& name, Picture& picture,
                std::string& error);
bool decode_jpeg(const std::uint8_t* bytes, std::size_t size, const std::string& name, Picture& picture,
                 std::string& error);

}  // namespace orvena::cardprint
