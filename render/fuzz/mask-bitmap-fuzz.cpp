// Fuzz target of the overlay mask bitmap decoder.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/mask-bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::unique_ptr<BYTE[]> plane(new BYTE[orvena::render::kMaskPlaneSize]);
  orvena::render::decode_mask_bitmap(data, size, plane.get());
  return 0;
}
