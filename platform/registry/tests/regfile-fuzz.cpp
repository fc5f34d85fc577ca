// Fuzz target for the .reg parser: any bytes give either entries or one error with a
// line number inside the file, never a crash.
#include "platform/registry/regfile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  orvena::registry::RegFile file = orvena::registry::parse_reg_file(bytes);
  if (file.error && (!file.entries.empty() || file.error->line < 1)) std::abort();
  for (const auto& entry : file.entries) {
    if (entry.line < 2 || entry.root == nullptr) std::abort();
  }
  return 0;
}
