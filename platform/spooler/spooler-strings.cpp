// UTF-16 <-> UTF-8 conversion for the strings crossing the RPC.
#include "platform/spooler/spooler-private.h"

namespace orvena::spooler {

namespace {

// U+FFFD, substituted for each unpaired surrogate and for each byte that does not start a valid
// UTF-8 sequence.
constexpr char32_t kReplacement = 0xFFFD;

// Chooses 1 to 4 bytes by range; e.g. U+00E9 is below 0x800, so it becomes 0xC0|3 = 0xC3 and
// 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Above the BMP a surrogate pair is built: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D =
// 0xD83D and 0xDC00+0x200 = 0xDE00.
void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is joined into one code point and both units are
    // consumed; a lone surrogate of either kind falls to the replacement branch.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string to_utf8(const WCHAR* text) { return text ? to_utf8(std::u16string_view(text)) : std::string(); }

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // extra is the count of continuation bytes the lead announces: 110xxxxx gives 1, 1110xxxx 2,
    // 11110xxx 3; a stray continuation byte or a lead of 0xF8 and above gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    // A sequence that would run past the end yields one U+FFFD, and decoding resumes at the next
    // byte.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
      append_utf16(out, kReplacement);
      ++i;
      continue;
    }
    // 0x3F >> extra keeps the lead's payload bits: 0x1F (5 bits) for two bytes, 0x0F for three,
    // 0x07 for four.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto cont = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((cont & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cont & 0x3F);
    }
    constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms (0xC0 0x80 decodes to 0, below kMin[1] = 0x80), values past U+10FFFF and
    // encoded surrogates are refused; only the lead is skipped, so each following continuation
    // byte then gives its own replacement.
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
      append_utf16(out, kReplacement);
      ++i;
      continue;
    }
    append_utf16(out, cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace orvena::spooler
