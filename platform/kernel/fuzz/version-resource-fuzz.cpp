// Fuzz target for finding the version record in a file's bytes (ELF section headers,
// then the marker scan): any input must be handled without reading outside it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/kernel/kernel-private.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so a read one byte too far is caught.
  auto copy = std::make_unique<std::uint8_t[]>(size);
  if (size) std::memcpy(copy.get(), data, size);
  if (auto record = orvena::kernel::find_version_resource(copy.get(), size)) {
    if (!orvena::kernel::is_version_marker(record->marker)) __builtin_trap();
  }
  return 0;
}
