// Rendering trace mark-up as ANSI escape sequences, or stripping it.
#include "tools/tracecat/terminal-render.h"

#include <cstdio>

namespace {

constexpr std::string_view kReset = "\x1b[0m";

// Black is the viewer's plain text colour: on a terminal it is the default colour,
// which stays readable on dark backgrounds.
std::string colour_sequence(std::uint32_t rgb) {
  // With black mapped to the terminal's default colour, 0x000000 never becomes "38;2;0;0;0".
  if (rgb == 0) return "\x1b[39m";
  char sequence[32];
  // Each byte becomes one decimal field: 0x0099CC gives 0;153;204.
  std::snprintf(sequence, sizeof sequence, "\x1b[38;2;%u;%u;%um", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  return sequence;
}

}  // namespace

std::string terminal_safe_text(std::string_view text, bool terminal) {
  // Output to a file keeps every byte unchanged.
  if (!terminal) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F)) {
      out.push_back(ch);
    } else if (c >= 0xA0) {  // Latin-1, as UTF-8
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      // Everything else, meaning other C0 controls and 0x7F to 0x9F, becomes "?", so no escape
      // sequence from the channel reaches the terminal.
      out.push_back('?');
    }
  }
  return out;
}

void TerminalRender::append_format_change(std::string& out, const MarkupToken& token) const {
  switch (token.kind) {
    case MarkupKind::Text:
      break;
    case MarkupKind::Newline:
      // format_ still holds the state from before this token, since render applies it only
      // afterwards. The reset is written only when something was switched on.
      if (format_ != MarkupFormat{}) out.append(kReset);
      out.push_back('\n');
      break;
    case MarkupKind::Reset:
      out.append(kReset);
      break;
    case MarkupKind::Colour:
      out.append(colour_sequence(token.colour));
      break;
    case MarkupKind::Bold:
      // Each emphasis sequence also cancels the other kind, so bold and italic never combine;
      // EndEmphasis cancels both.
      out.append("\x1b[23;1m");
      break;
    case MarkupKind::Italic:
      out.append("\x1b[22;3m");
      break;
    case MarkupKind::EndEmphasis:
      out.append("\x1b[22;23m");
      break;
  }
}

std::string TerminalRender::render(std::string_view text) {
  std::string out;
  // The extra quarter leaves room for the escape sequences added to the text.
  out.reserve(text.size() + text.size() / 4);
  while (!text.empty()) {
    const MarkupToken token = markup_next(text);
    if (token.kind == MarkupKind::Text) {
      out.append(terminal_safe_text(token.bytes, options_.terminal));
    } else if (options_.colour) {
      append_format_change(out, token);
    } else if (token.kind == MarkupKind::Newline) {
      out.push_back('\n');
    }
    // The format is tracked in every mode so that the next render call and finish start from the
    // right state.
    markup_apply(format_, token);
    text.remove_prefix(token.bytes.size());
  }
  return out;
}

// The state is cleared so the renderer starts plain afterwards. Only colour output with a format
// still open needs the reset.
std::string TerminalRender::finish() {
  const bool plain = format_ == MarkupFormat{};
  format_ = MarkupFormat{};
  return options_.colour && !plain ? std::string(kReset) : std::string();
}
