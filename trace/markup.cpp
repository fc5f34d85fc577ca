// Tokenizing trace mark-up and applying its tags to a format.
#include "trace/markup.h"


namespace {

// Maps one hex digit of either case to 0..15; the -1 for any other byte lets read_tag reject a
// colour tag at its first bad digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only the ASCII capitals of text (adding 32 turns 'B' into 'b') and leaves tag as it is, so
// tag must be lower case; "</B>" then matches "</b>".
bool starts_with_nocase(std::string_view text, std::string_view tag) {
  if (text.size() < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != tag[i]) return false;
  }
  return true;
}

// The tag at the start of text (which begins with '<'), or a Text token of length 0.
MarkupToken read_tag(std::string_view text) {
  if (starts_with_nocase(text, "<b>")) return {MarkupKind::Bold, text.substr(0, 3)};
  if (starts_with_nocase(text, "<i>")) return {MarkupKind::Italic, text.substr(0, 3)};
  if (starts_with_nocase(text, "</b>")) return {MarkupKind::EndEmphasis, text.substr(0, 4)};
  if (text.starts_with("</>")) return {MarkupKind::Reset, text.substr(0, 3)};
  // A colour tag is exactly 8 bytes: '<', six hex digits at 1..6, '>' at 7. Each digit is shifted
  // in 4 bits at a time, so "<FF0000>" gives 0xFF0000.
  if (text.size() >= 8 && text[7] == '>') {
    std::uint32_t colour = 0;
    for (std::size_t i = 1; i <= 6; ++i) {
      const int v = hex_value(text[i]);
      if (v < 0) return {MarkupKind::Text, text.substr(0, 0)};
      colour = colour << 4 | static_cast<std::uint32_t>(v);
    }
    return {MarkupKind::Colour, text.substr(0, 8), colour};
  }
  return {MarkupKind::Text, text.substr(0, 0)};
}

}  // namespace

MarkupToken markup_next(std::string_view text) {
  if (text.front() == '\n') {
    return {MarkupKind::Newline, text.substr(0, 1)};
  }
  // A '<' that starts no tag falls through and becomes the first byte of a Text token, so every
  // token covers at least one byte.
  if (text.front() == '<') {
    const MarkupToken tag = read_tag(text);
    if (!tag.bytes.empty()) return tag;
  }
  // Literal text up to the next newline or the next '<' that starts a tag.
  std::size_t end = 1;
  // Scanning starts at byte 1 so that a leading literal '<' is not examined again. Each '<' found
  // is tried with read_tag; if it starts no tag it is taken into the text and the scan goes on
  // after it. For example, "a<x<b>" gives Text "a<x", then Bold.
  while (end < text.size()) {
    const std::size_t stop = text.find_first_of("<\n", end);
    if (stop == std::string_view::npos) {
      end = text.size();
      break;
    }
    end = stop;
    if (text[stop] == '\n' || !read_tag(text.substr(stop)).bytes.empty()) break;
    ++end;
  }
  return {MarkupKind::Text, text.substr(0, end)};
}

void markup_apply(MarkupFormat& format, const MarkupToken& token) {
  switch (token.kind) {
    case MarkupKind::Text:
      break;
    case MarkupKind::Newline:
    case MarkupKind::Reset:
      // A newline and "</>" both restore the defaults: colour black, no emphasis.
      format = MarkupFormat{};
      break;
    case MarkupKind::Colour:
      format.colour = token.colour;
      break;
    case MarkupKind::Bold:
      // Bold and italic exclude each other, since each one turns the other off; the colour is left
      // as it is.
      format.bold = true, format.italic = false;
      break;
    case MarkupKind::Italic:
      format.bold = false, format.italic = true;
      break;
    case MarkupKind::EndEmphasis:
      format.bold = false, format.italic = false;
      break;
  }
}
