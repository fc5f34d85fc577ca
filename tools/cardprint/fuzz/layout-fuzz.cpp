// Fuzzes the layout reader over any bytes: it must either give a layout or refuse with
// a message that starts with the file's name and a line and column.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/cardprint/card-layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // exactly the size: overreads are caught
  orvena::cardprint::CardLayout layout;
  std::string error;
  if (orvena::cardprint::parse_layout(text, "fuzz.json", ".", layout, error)) {
    if (!error.empty() || layout.sides.empty() || layout.sides.size() > 2) __builtin_trap();
  } else if (error.rfind("fuzz.json:", 0) != 0 || !layout.sides.empty()) {
    __builtin_trap();
  }
  return 0;
}
