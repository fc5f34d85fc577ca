// Lines whose integrity a reader can check: "TAG SEQ " then a fill character that
// depends on TAG and SEQ up to the line's length, then "\n". A torn or interleaved
// line breaks the pattern.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline char check_fill(std::string_view tag, long seq) {
  unsigned h = static_cast<unsigned>(seq) * 31u;
  for (char c : tag) h = h * 131u + static_cast<unsigned char>(c);
  return static_cast<char>('a' + h % 26);
}

inline std::string make_check_line(const std::string& tag, long seq, std::size_t length) {
  std::string line = tag + " " + std::to_string(seq) + " ";
  if (line.size() + 1 < length) line.append(length - 1 - line.size(), check_fill(tag, seq));
  return line + "\n";
}

// Parses one line (without its newline); false when it is not an intact check line.
inline bool parse_check_line(std::string_view line, std::string& tag, long& seq) {
  const auto a = line.find(' ');
  if (a == std::string_view::npos || a == 0) return false;
  const auto b = line.find(' ', a + 1);
  if (b == std::string_view::npos || b == a + 1) return false;
  seq = 0;
  for (std::size_t i = a + 1; i < b; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    seq = seq * 10 + (line[i] - '0');
  }
  tag = std::string(line.substr(0, a));
  const char fill = check_fill(tag, seq);
  for (std::size_t i = b + 1; i < line.size(); ++i) {
    if (line[i] != fill) return false;
  }
  return true;
}
