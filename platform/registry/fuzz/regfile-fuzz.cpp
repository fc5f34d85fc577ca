// Fuzz target for the .reg parser: any bytes give either entries or one error with a
// line number, never a crash, and no entry names a key or value with a NUL inside.
#include "platform/registry/regfile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  orvena::registry::RegFile file = orvena::registry::parse_reg_file(bytes);
  if (file.error && (!file.entries.empty() || file.error->line < 1)) std::abort();
  for (const auto& entry : file.entries) {
    // Paths and names go on as C strings, so a NUL inside one would change what they name.
    if (entry.line < 2 || entry.root == nullptr || entry.path.find(u'\0') != std::u16string::npos ||
        entry.name.find(u'\0') != std::u16string::npos) {
      std::abort();
    }
  }
  return 0;
}
