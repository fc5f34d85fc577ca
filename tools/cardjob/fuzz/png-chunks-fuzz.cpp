// Fuzzes the chunk walk over any bytes: it must stay within them and either accept or
// say why not.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cardjob/png-chunks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);  // exactly the size: reads beyond it are caught
  std::string error;
  if (!orvena::cardjob::png_chunks_fit(bytes.data(), bytes.size(), error) && error.empty()) __builtin_trap();
  return 0;
}
