// The string table reader over any file content: every id looked up, nothing read
// outside the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "langmon/string-resource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (UINT id : {0u, 1u, 13u, 53u, 105u, 0xFFFEu}) orvena::langmon::find_string_resource(data, size, id, &text);
  return 0;
}
