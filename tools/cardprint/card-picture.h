// Pictures for a card (PNG or JPEG) decoded into the form a 24-bit device-independent
// bitmap has, ready for StretchDIBits: blue, green, red, rows bottom-up, each row
// padded to four bytes. Transparent parts are laid on white, the card's own colour.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvena::cardprint {

// Larger pictures are refused from their header, before anything is decoded.
constexpr std::uint64_t kMaxPicturePixels = 64'000'000;
// Larger files are refused before they are read.
constexpr std::uint64_t kMaxPictureFileBytes = 256u << 20;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bits;  // stride() * height bytes

  int stride() const { return (3 * width + 3) & ~3; }
};

// True when the bytes start as a PNG or a JPEG file does.
bool looks_like_picture(const std::uint8_t* bytes, std::size_t size);

// Reads the picture at path. False with a message for the user that names the file.
bool load_picture(const std::string& path, Picture& picture, std::string& error);

// The same from bytes already in memory; name only appears in messages.
bool decode_picture(const std::uint8_t* bytes, std::size_t size, const std::string& name, Picture& picture,
                    std::string& error);

}  // namespace orvena::cardprint
