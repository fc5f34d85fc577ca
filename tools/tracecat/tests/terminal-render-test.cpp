// Mark-up rendered for a terminal, stripped for a file, and channel text made harmless.
#include "tools/tracecat/terminal-render.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalRender, MarkupBecomesAnsiOrIsStripped) {
  struct Row {
    bool colour;
    // Splitting a line across pieces checks that bold or colour opened in one call is still in
    // force in the next.
    std::vector<std::string> pieces;  // rendered one after the other, format carried on
    std::string expected;
  } rows[] = {
      {true, {"<FF0000>red<b>bold</b>x</>y\n"}, "\x1b[38;2;255;0;0mred\x1b[23;1mbold\x1b[22;23mx\x1b[0my\n"},
      {true, {"<b>bold\n", "plain\n"}, "\x1b[23;1mbold\x1b[0m\nplain\n"},
      {true, {"<0099cc><i>half", " a line\n"}, "\x1b[38;2;0;153;204m\x1b[22;3mhalf a line\x1b[0m\n"},
      {true, {"<000000>black <12345G>\n"}, "\x1b[39mblack <12345G>\n"},
      {false, {"<FF0000>red<b>bold</b>x</>y\n", "<000080>1.00           </>\tz\n"}, "redboldxy\n1.00           \tz\n"},
  };
  for (const Row& row : rows) {
    TerminalRender render({row.colour, true});
    std::string out;
    for (const std::string& piece : row.pieces) out += render.render(piece);
    EXPECT_EQ(out, row.expected) << row.pieces.front();
    // Every row ends on a newline, after which no format is open and finish adds nothing.
    EXPECT_EQ(render.finish(), "");
  }
}

TEST(TerminalRender, FinishResetsAnOpenFormat) {
  TerminalRender colour({true, true});
  colour.render("<b>no line end");
  EXPECT_EQ(colour.finish(), "\x1b[0m");
  // Without colour, finish adds nothing even when a format is still open.
  TerminalRender plain({false, true});
  plain.render("<b>no line end");
  EXPECT_EQ(plain.finish(), "");
}

TEST(TerminalRender, ControlCharactersNeverReachATerminal) {
  // The input mixes printable text, control bytes, a Latin-1 letter and a byte from 0x80 to 0x9F.
  const std::string hostile = "a\x1b[2Jb\r\x07\xe9\x9b\x7f\tc\n";
  TerminalRender terminal({true, true});
  // Only the Latin-1 byte survives, as UTF-8; each control byte except tab and newline becomes
  // "?".
  EXPECT_EQ(terminal.render(hostile), "a?[2Jb??\xc3\xa9??\tc\n");
  TerminalRender file({false, false});
  // With terminal off, the same bytes come through untouched.
  EXPECT_EQ(file.render(hostile), hostile);
  // The function used on the directory listing neutralises control bytes in the same way.
  EXPECT_EQ(terminal_safe_text("0  \x1b]0;title\x07\n", true), "0  ?]0;title?\n");
}

}  // namespace
