// The mark-up tokenizer and the format its tags leave, as a renderer sees them.
#include "trace/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Defaulted == compares text and format together, so a row fails on any difference in colour, bold
// or italic.
struct Piece {
  std::string text;
  MarkupFormat format;
  bool operator==(const Piece&) const = default;
};

// Lets gtest print a mismatching Piece, with the colour in hex so that <FF0000> shows as ff0000;
// std::dec then restores decimal output.
std::ostream& operator<<(std::ostream& os, const Piece& p) {
  return os << '"' << p.text << "\" colour " << std::hex << p.format.colour << std::dec
            << (p.format.bold ? " bold" : "") << (p.format.italic ? " italic" : "");
}

// Runs of text with the format they are shown in; a newline is its own piece.
std::vector<Piece> render(std::string_view text) {
  std::vector<Piece> pieces;
  // One format is carried across all tokens, so a tag's effect lasts until a later tag changes it.
  MarkupFormat format;
  while (!text.empty()) {
    // markup_next only reports the token at the head of text; the loop consumes it itself by the
    // token's byte count.
    const MarkupToken token = markup_next(text);
    // The loop advances only by the token's length, so each token must be non-empty for it to
    // reach the end.
    EXPECT_FALSE(token.bytes.empty());
    // Tag tokens become no piece: they only change the format.
    if (token.kind == MarkupKind::Text || token.kind == MarkupKind::Newline) {
      pieces.push_back({std::string(token.bytes), format});
    }
    // Applied after the piece is recorded, so a tag affects only the text that follows it.
    markup_apply(format, token);
    text.remove_prefix(token.bytes.size());
  }
  return pieces;
}

constexpr std::uint32_t kRed = 0xFF0000;

// For example, </b> drops bold but keeps red, </> resets the colour to 0, emphasis tags replace
// each other rather than combine, and <B75727> is a colour rather than bold.
TEST(Markup, TagsChangeColourAndEmphasis) {
  struct Row {
    const char* text;
    std::vector<Piece> pieces;
  } rows[] = {
      {"<FF0000>red<b>bold</b>plain</>black\n",
       {{"red", {kRed, false, false}},
        {"bold", {kRed, true, false}},
        {"plain", {kRed, false, false}},
        {"black", {0, false, false}},
        {"\n", {0, false, false}}}},
      {"<b>bold<i>italic<B>bold again</B>x",
       {{"bold", {0, true, false}}, {"italic", {0, false, true}}, {"bold again", {0, true, false}}, {"x", {}}}},
      {"<I>it</b>end", {{"it", {0, false, true}}, {"end", {}}}},
      {"<dd0099><b>id\nnext", {{"id", {0xDD0099, true, false}}, {"\n", {0xDD0099, true, false}}, {"next", {}}}},
      {"<000080>12.50          </>\t<B75727>step\n",
       {{"12.50          ", {0x80, false, false}}, {"\t", {}}, {"step", {0xB75727}}, {"\n", {0xB75727}}}},
  };
  // Streaming the row's text names the failing input.
  for (const Row& row : rows) {
    EXPECT_EQ(render(row.text), row.pieces) << row.text;
  }
}

// Wrong digit counts, non-hex digits, unknown letters, closers like </i>, and an unterminated <b
// all pass through as text, while </> is still consumed as a tag.
TEST(Markup, AnythingElseIsLiteralText) {
  struct Row {
    const char* text;
    const char* shown;
  } rows[] = {
      {"a < b <12345G> <1234567> <12345> <x> <u> </i> <</>", "a < b <12345G> <1234567> <12345> <x> <u> </i> <"},
      {"<<FF0000>", "<"},
      {"<", "<"},
      {"dump <0a><1b><ff>", "dump <0a><1b><ff>"},
      {"<b", "<b"},
  };
  for (const Row& row : rows) {
    std::string shown;
    // Joining the pieces ignores format, so only which bytes survive as text is checked.
    for (const Piece& p : render(row.text)) shown += p.text;
    EXPECT_EQ(shown, row.shown) << row.text;
  }
  // Literal text stays one piece up to the next real tag.
  EXPECT_EQ(render("x<y<z<b>w").front().text, "x<y<z");
}

}  // namespace
