// Walking a PNG file's chunks to check that each one claims no more bytes than follow.
#include "tools/cardjob/png-chunks.h"

#include <cstring>

#include "platform/base/byte-order.h"

namespace orvena::cardjob {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkFrame = 12;  // length, type and CRC around the data

}  // namespace

bool png_chunks_fit(const std::uint8_t* bytes, std::size_t size, std::string& error) {
  if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) {
    error = "not a PNG file";
    return false;
  }
  std::size_t at = sizeof kSignature;
  while (at < size) {
    const std::size_t left = size - at;
    if (left < kChunkFrame) {
      error = "the file ends inside the chunk at byte " + std::to_string(at);
      return false;
    }
    const std::uint32_t length = load_be32(bytes + at);
    if (length > left - kChunkFrame) {
      error = "the chunk at byte " + std::to_string(at) + " claims " + std::to_string(length) +
              " bytes but the file holds " + std::to_string(left - kChunkFrame) + " after it";
      return false;
    }
    const bool end = std::memcmp(bytes + at + 4, "IEND", 4) == 0;
    at += kChunkFrame + length;
    if (end) break;
  }
  return true;
}

}  // namespace orvena::cardjob
