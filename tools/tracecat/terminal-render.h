// Trace text for a terminal or a file: mark-up rendered as ANSI 24-bit colour, bold
// and italic, or stripped. On a terminal, text from the channel (which any user may
// write) is made harmless: control characters other than tab and newline become "?"
// and 8-bit characters are shown as the Latin-1 characters they are.
#pragma once

#include "trace/markup.h"

#include <string>
#include <string_view>

struct TerminalOptions {
  bool colour = false;    // ANSI escape sequences for the mark-up
  bool terminal = false;  // output goes to a terminal: neutralise control characters
};

// Text shown as it is, or made harmless for a terminal as described above.
std::string terminal_safe_text(std::string_view text, bool terminal);

class TerminalRender {
 public:
  explicit TerminalRender(TerminalOptions options) : options_(options) {}

  // Renders a piece of trace text; the format carries on into the next piece, as a
  // drain starts with the format the previous one left.
  std::string render(std::string_view text);

  // What ends the output cleanly (resets the terminal's attributes when needed).
  std::string finish();

 private:
  void append_format_change(std::string& out, const MarkupToken& token) const;

  TerminalOptions options_;
  MarkupFormat format_;
};
