// The trace mark-up: a tokenizer for trace text and the format state it drives, for
// every renderer of trace lines (tracecat's terminal output, the viewer's rich text).
//   "<RRGGBB>" (six hex digits, either case)  colour
//   "<b>" "<B>"    bold alone (italic ends)    "<i>" "<I>"  italic alone (bold ends)
//   "</b>" "</B>"  emphasis ends, colour stays "</>"        emphasis ends, colour black
//   "\n"           the line ends; after it emphasis ends and the colour is black
// Any other "<" is literal text.
#pragma once

#include <cstdint>
#include <string_view>

enum class MarkupKind {
  Text,         // literal bytes, never containing a tag or a newline
  Newline,      // "\n"
  Colour,       // colour tag; MarkupToken::colour holds 0xRRGGBB
  Bold,         // "<b>"
  Italic,       // "<i>"
  EndEmphasis,  // "</b>"
  Reset,        // "</>"
};

struct MarkupToken {
  MarkupKind kind;
  std::string_view bytes;    // the bytes the token covers
  std::uint32_t colour = 0;  // for Colour
};

// The token at the start of text, which must not be empty.
MarkupToken markup_next(std::string_view text);

// The format a token leaves in effect.
struct MarkupFormat {
  std::uint32_t colour = 0;  // 0xRRGGBB, black at the start of every line
  bool bold = false;
  bool italic = false;

  bool operator==(const MarkupFormat&) const = default;
};

// Applies a format-changing token (Text leaves the format as it is).
void markup_apply(MarkupFormat& format, const MarkupToken& token);
