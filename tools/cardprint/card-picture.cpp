// Loading a card picture: the file read within a bound, its kind told by its first
// bytes, the size check both decoders share.
#include "tools/cardprint/card-picture.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "tools/cardprint/picture-private.h"

namespace orvena::cardprint {

// Refuses a picture from the width and height its header gives, before any pixel is decoded. The
// limit itself passes: 8000x8000 is 64,000,000 pixels and is accepted, while 8001x8000 is
// 64,008,000 and is refused as "more than 64 megapixels".
bool picture_size_fits(std::uint64_t width, std::uint64_t height, const std::string& name, std::string& error) {
  if (width == 0 || height == 0) {
    error = "the picture " + name + " is empty (no pixels)";
    return false;
  }
  if (width * height > kMaxPicturePixels) {
    error = "the picture " + name + " is " + std::to_string(width) + "x" + std::to_string(height) +
            " pixels, more than " + std::to_string(kMaxPicturePixels / 1'000'000) +
            " megapixels; a card side is 1004x640, scale the picture down first";
    return false;
  }
  return true;
}

namespace {

constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
constexpr std::uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};

// The size is compared first, so memcmp never reads past a buffer shorter than the head; an empty
// buffer matches neither kind.
bool starts_with(const std::uint8_t* bytes, std::size_t size, const std::uint8_t* head, std::size_t length) {
  return size >= length && std::memcmp(bytes, head, length) == 0;
}

}  // namespace

// cardprint-main hands this at most four bytes read from a file to tell a picture from a layout.
bool looks_like_picture(const std::uint8_t* bytes, std::size_t size) {
  return starts_with(bytes, size, kPng, sizeof kPng) || starts_with(bytes, size, kJpeg, sizeof kJpeg);
}

// The kind comes from the first bytes, never from the file's extension; the PNG head is tried
// first.
bool decode_picture(const std::uint8_t* bytes, std::size_t size, const std::string& name, Picture& picture,
                    std::string& error) {
  if (starts_with(bytes, size, kPng, sizeof kPng)) return decode_png(bytes, size, name, picture, error);
  if (starts_with(bytes, size, kJpeg, sizeof kJpeg)) return decode_jpeg(bytes, size, name, picture, error);
  error = "the picture " + name + " is neither PNG nor JPEG";
  return false;
}

bool load_picture(const std::string& path, Picture& picture, std::string& error) {
  std::error_code code;
  // The error_code overloads keep a missing path from throwing: exists is false, and the open
  // below reports the file as unreadable.
  if (std::filesystem::exists(path, code) && !std::filesystem::is_regular_file(path, code)) {
    error = "the picture " + path + " is not a file (a folder or device); name a PNG or JPEG file";
    return false;
  }
  // Opening at the end lets tellg give the file's size without a separate stat; a failed open
  // yields -1.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) {
    error = "cannot read the picture " + path + "; check its name and rights";
    return false;
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory; the message
  // shows 256 MiB.
  if (static_cast<std::uint64_t>(size) > kMaxPictureFileBytes) {
    error = "the picture " + path + " is a file of more than " + std::to_string(kMaxPictureFileBytes >> 20) +
            " MiB; a card picture is much smaller";
    return false;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // Back to the start, since the stream was opened at its end.
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = "cannot read the picture " + path + "; check its name and rights";
    return false;
  }
  // The path is the name the decoders put in their messages.
  return decode_picture(bytes.data(), bytes.size(), path, picture, error);
}

}  // namespace orvena::cardprint
