// Fuzz target: command-line splitting takes whatever parameter text callers pass.
#include "platform/winui/shell-args.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  std::size_t total = 0;
  for (const auto& argument : split_command_line(text)) total += argument.size();
  if (total > text.size()) std::abort();  // splitting never invents characters
  return 0;
}
