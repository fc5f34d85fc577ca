// Fuzzes the mark-up tokenizer over arbitrary trace text: every token is non-empty,
// lies inside the text, and the tokens cover it exactly.
#include "trace/markup.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  MarkupFormat format;
  while (!text.empty()) {
    const MarkupToken token = markup_next(text);
    if (token.bytes.empty() || token.bytes.data() != text.data() || token.bytes.size() > text.size()) {
      __builtin_trap();
    }
    markup_apply(format, token);
    text.remove_prefix(token.bytes.size());
  }
  return 0;
}
