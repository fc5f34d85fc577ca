// Command-line splitting as the Windows C runtime does it: 2n backslashes before a quote
// give n backslashes and the quote groups; 2n+1 give n and a literal quote; "" inside
// quotes is a literal quote; other backslashes are literal.
#include "platform/winui/shell-args.h"

std::vector<std::u16string> split_command_line(std::u16string_view text) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  for (;;) {
    while (i < n && blank(text[i])) ++i;
    if (i == n) break;
    std::u16string argument;
    bool quoted = false;
    while (i < n && (quoted || !blank(text[i]))) {
      if (text[i] == u'\\') {
        std::size_t backslashes = 0;
        while (i < n && text[i] == u'\\') ++backslashes, ++i;
        if (i < n && text[i] == u'"') {
          argument.append(backslashes / 2, u'\\');
          if (backslashes % 2) argument += text[i++];  // an escaped quote
        } else {
          argument.append(backslashes, u'\\');
        }
      } else if (text[i] == u'"') {
        if (quoted && i + 1 < n && text[i + 1] == u'"') {
          argument += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += text[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}
