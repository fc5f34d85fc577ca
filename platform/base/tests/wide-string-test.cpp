// UTF-16 helpers: comparisons, copying, UTF-8 conversion and narrowing.
#include "platform/base/wide-string.h"

#include <gtest/gtest.h>

namespace {

// The comparison functions promise only the sign of their result, so each result is reduced to -1,
// 0 or 1 before it is checked against a table; for example, sign(-7) is -1.
int sign(int v) { return (v > 0) - (v < 0); }

// Covers the null pointer as well: wide_length(nullptr) must be 0, and a null pointer sorts before
// every string, even the empty one, while two nulls are equal.
TEST(WideString, LengthAndComparisons) {
  EXPECT_EQ(wide_length(u"Orvena"), 6u);
  EXPECT_EQ(wide_length(nullptr), 0u);
  struct Row {
    const WCHAR* a;
    const WCHAR* b;
    int exact;
    int nocase;
  } rows[] = {
      {u"USB001", u"USB001", 0, 0},
      {u"usb001", u"USB001", 1, 0},
      {u"KPX_A", u"KPX_B", -1, -1},
      {u"abc", u"abcd", -1, -1},
      {u"\u00C9cran", u"\u00E9CRAN", -1, 0},
      {u"[", u"a", -1, -1},  // '[' sorts after 'Z' but before 'a'
      {nullptr, u"", -1, -1},
      {nullptr, nullptr, 0, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(sign(wide_compare(row.a, row.b)), row.exact);
    // Swapping the two arguments must flip the sign of the exact comparison, which checks that it
    // is antisymmetric; the case-folded result is checked in one direction only.
    EXPECT_EQ(sign(wide_compare(row.b, row.a)), -row.exact);
    EXPECT_EQ(sign(wide_compare_nocase(row.a, row.b)), row.nocase);
  }
}

// The buffer is filled with '#' first, so any write past the terminator would show: capacity 4
// copies "Pri" and puts the terminator at buf[3], leaving buf[4] alone, and the result 7 (the
// source length) being at least 4 tells the caller the text was cut.
TEST(WideString, CopyAlwaysTerminatesAndReportsTheSourceLength) {
  WCHAR buf[6];
  for (WCHAR& c : buf) c = u'#';
  EXPECT_EQ(wide_copy(buf, 4, u"Printer"), 7u);
  EXPECT_EQ(std::u16string(buf), u"Pri");
  EXPECT_EQ(buf[4], u'#');
  EXPECT_EQ(wide_copy(buf, 6, u"KPX"), 3u);
  EXPECT_EQ(std::u16string(buf), u"KPX");
  // A capacity of 0 writes nothing at all, so the buffer still holds "KPX" from the copy before.
  EXPECT_EQ(wide_copy(buf, 0, u"x"), 1u);
  EXPECT_EQ(std::u16string(buf), u"KPX");
}

TEST(WideString, Utf8AndUtf16Conversions) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x96\xA8", u"\U0001F5A8"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(utf8_to_utf16(row.utf8), row.utf16);
    EXPECT_EQ(utf16_to_utf8(row.utf16), row.utf8);
  }
  // A high surrogate with no low surrogate after it becomes one replacement character, and the
  // unit that follows it is still converted.
  EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(WideString, IllFormedUtf8GivesOneReplacementPerMaximalSubpart) {
  // The Unicode standard's practice: a cut-short but so far valid start of a sequence
  // is one U+FFFD; a byte that can start no sequence, or that breaks one off, is one.
  const std::u16string r = u"\uFFFD";
  struct Row {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"three-byte sequence cut short", "\xE2\x82", r},
      {"cut short before a letter", "\xE2\x82x", r + u"x"},
      {"four-byte sequence cut short", "\xF0\x9F\x96", r},
      {"two-byte sequence cut short", "a\xC3", u"a" + r},
      {"lone continuation bytes", "\x80\xBF", r + r},
      {"never a lead byte", "\xC0\xAF\xFF\xF5", r + r + r + r},
      {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
      {"surrogate encoded", "\xED\xA0\x80", r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"highest BMP before surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"a sequence broken off by a new one", "\xE2\x82\xE2\x82\xAC", r + u"\u20AC"},
      {"the standard's own example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
       u"a" + r + r + r + u"b" + r + u"c" + r + r + u"d"},
  };
  // Each row's description is streamed into the failure message, so a failing case is named in the
  // test output.
  for (const Row& row : rows) {
    EXPECT_EQ(utf8_to_utf16(row.utf8), row.utf16) << row.what;
  }
}

// Narrowing keeps only the low byte of each unit, so U+0142 becomes 0x42, 'B'; a 4-byte buffer
// holds at most 3 characters plus the terminator, and a null source still writes that terminator.
TEST(WideString, NarrowingKeepsTheLowByte) {
  EXPECT_EQ(narrow_low_bytes(u"A\u0142\u00E9"), "AB\xE9");
  char buf[4];
  EXPECT_EQ(narrow_low_bytes(buf, sizeof buf, u"abcdef"), 3u);
  EXPECT_EQ(std::string(buf), "abc");
  EXPECT_EQ(narrow_low_bytes(buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(std::string(buf), "");
  // Each byte counts as unsigned, so a byte of 0x80 or above becomes U+0080..U+00FF rather than a
  // sign-extended unit.
  EXPECT_EQ(widen_bytes("\xE9x"), u"\u00E9x");
}

}  // namespace
