// UTF-16 string helpers: length, comparison, copying, UTF-8 conversion, narrowing.
#include "platform/base/wide-string.h"

namespace {

// Adds 0x20 to A-Z and to the Latin-1 capitals 0xC0-0xDE, skipping 0xD7 (the multiplication sign),
// so 0xC9 becomes 0xE9. Every other unit is returned unchanged, lower case included, so both sides
// of a comparison end up in lower case.
WCHAR fold_case(WCHAR c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
    return static_cast<WCHAR>(c + 0x20);
  }
  return c;
}

// Both public comparisons share this code and differ only in the fold applied to each unit before
// it is compared.
template <typename Fold>
int compare_units(const WCHAR* a, const WCHAR* b, Fold fold) {
  if (a == nullptr || b == nullptr) {
    // A null pointer counts as 0 and any other pointer as 1, so two nulls compare equal and a null
    // sorts before any string, the empty one included.
    return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
  }
  for (;; ++a, ++b) {
    const WCHAR ca = fold(*a);
    const WCHAR cb = fold(*b);
    if (ca != cb) {
      // Units are compared as unsigned 16-bit values, so the order is by code unit: '[' (0x5B)
      // sorts before 'a' (0x61) even after folding.
      return ca < cb ? -1 : 1;
    }
    // This is reached only when both units are equal, so a zero here means both strings ended
    // together; when one string is shorter, its terminator differs from the other's unit and sorts
    // first.
    if (ca == 0) {
      return 0;
    }
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by the size of the code point. Worked example, U+20AC: 0x20AC >> 12 = 2 gives
// 0xE2, (0x20AC >> 6) & 0x3F = 0x02 gives 0x82, and 0x20AC & 0x3F = 0x2C gives 0xAC. The only
// caller here passes nothing above U+10FFFF and no surrogates.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Above the BMP, the code point is split into a surrogate pair. U+1F5A8 less 0x10000 is 0xF5A8;
// its top 10 bits are 0x3D, giving 0xD83D, and its low 10 bits are 0x1A8, giving 0xDDA8.
void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

// Decodes one UTF-8 sequence at text[i]; advances i past what it consumed. An
// ill-formed sequence gives one U+FFFD for its maximal subpart (the longest start of
// a well-formed sequence it holds, at least one byte), as the Unicode standard
// recommends: "E2 82" cut short is one replacement, "E0 80" (overlong) two.
char32_t decode_utf8(std::string_view text, std::size_t& i) {
  // The lead byte is always consumed, so each call moves i forward at least one byte and the loop
  // in utf8_to_utf16 always ends.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) {
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  // The range of the second byte; later ones are 80..BF. The narrower ranges leave out
  // overlong forms, surrogates and code points past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // Bytes 0x80-0xC1 and 0xF5-0xFF can start no sequence, so they fall through to the final else
  // and become one replacement each.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
    // Narrowing the second byte's range rejects forms the code must not accept: E0 needs at least
    // A0 (no overlong forms), ED at most 9F (no surrogates), F0 at least 90 (no overlong forms),
    // and F4 at most 8F (nothing past U+10FFFF).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    const unsigned char next = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    // A failing byte is not consumed, so it starts the next decode. With E2 82 E2 82 AC, the first
    // two bytes give one replacement and the second E2 then decodes normally.
    if (i >= text.size() || next < (k == 0 ? low : 0x80) || next > (k == 0 ? high : 0xBF)) {
      return kReplacement;  // the bytes so far were the maximal subpart
    }
    cp = (cp << 6) | (next & 0x3F);
    ++i;
  }
  return cp;
}

}  // namespace

std::size_t wide_length(const WCHAR* text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) {
      ++n;
    }
  }
  return n;
}

int wide_compare(const WCHAR* a, const WCHAR* b) {
  return compare_units(a, b, [](WCHAR c) { return c; });
}

int wide_compare_nocase(const WCHAR* a, const WCHAR* b) { return compare_units(a, b, fold_case); }

// n is the smaller of length and capacity - 1: for "Printer" with capacity 4, n is 3 and dst[3]
// gets the terminator. The full source length is returned in every case; a null source is copied
// as an empty string.
std::size_t wide_copy(WCHAR* dst, std::size_t capacity, const WCHAR* src) {
  const std::size_t length = wide_length(src);
  if (capacity != 0) {
    const std::size_t n = length < capacity ? length : capacity - 1;
    for (std::size_t i = 0; i < n; ++i) {
      dst[i] = src[i];
    }
    dst[n] = 0;
  }
  return length;
}

// Reserving text.size() is enough: one byte yields at most one unit, and a 4-byte sequence yields
// only two units.
std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    append_utf16(out, decode_utf8(text, i));
  }
  return out;
}

// The reserve is only a lower bound, since a unit can need up to 3 bytes; a surrogate pair, by
// contrast, needs 4 bytes.
std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // 0xD83D followed by 0xDDA8 gives 0x10000 + (0x3D << 10) + 0x1A8 = 0x1F5A8, and i moves past
      // the low unit as well.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::string narrow_low_bytes(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(text[i] & 0xFF);
  }
  return out;
}

// With capacity 0, dst is not touched at all and the result is 0.
std::size_t narrow_low_bytes(char* dst, std::size_t capacity, const WCHAR* src) {
  if (capacity == 0) {
    return 0;
  }
  std::size_t n = 0;
  if (src != nullptr) {
    // Stops either after capacity - 1 bytes or at the terminator, whichever comes first, which
    // leaves room for the closing '\0'.
    for (; n + 1 < capacity && src[n] != 0; ++n) {
      dst[n] = static_cast<char>(src[n] & 0xFF);
    }
  }
  dst[n] = '\0';
  return n;
}

std::u16string widen_bytes(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  }
  return out;
}
