// Fuzzes picture decoding over any bytes: a picture within the bounds, or a refusal
// that says why.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cardprint/card-picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);  // exactly the size: overreads are caught
  orvena::cardprint::Picture picture;
  std::string error;
  if (orvena::cardprint::decode_picture(bytes.data(), bytes.size(), "fuzz", picture, error)) {
    const auto pixels = static_cast<std::uint64_t>(picture.width) * static_cast<std::uint64_t>(picture.height);
    if (pixels == 0 || pixels > orvena::cardprint::kMaxPicturePixels ||
        picture.bits.size() != static_cast<std::size_t>(picture.stride()) * picture.height)
      __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
