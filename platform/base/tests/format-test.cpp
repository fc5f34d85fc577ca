// The formatter against glibc's snprintf, and its Windows conversions.
#include "platform/base/format.h"

#include "platform/base/win32-types.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

namespace {

// Formats into a 512-byte buffer and checks that the returned count equals the stored length, so
// every call made through it must fit.
template <typename... Args>
std::string win(const char* fmt, Args... args) {
  char buf[512];
  const int n = win_snprintf(buf, sizeof buf, fmt, args...);
  EXPECT_EQ(static_cast<std::size_t>(n), std::string(buf).size()) << fmt;
  return buf;
}

// Each row runs the same format and arguments through glibc and through ours.
#define EXPECT_AS_GLIBC(fmt, ...)                          \
  do {                                                     \
    char expected[512];                                    \
    std::snprintf(expected, sizeof expected, fmt, __VA_ARGS__); \
    EXPECT_EQ(win(fmt, __VA_ARGS__), expected) << fmt;     \
  } while (0)

// Only conversions glibc knows appear here, so glibc's output is the expected text. They cover
// extremes, length modifiers, NaN and infinity spellings and the star forms.
TEST(Format, StandardConversionsMatchGlibc) {
  EXPECT_AS_GLIBC("%d|%i|%5d|%-5d|%05d|%+d|% d", 42, -42, 7, 7, -7, 3, 3);
  EXPECT_AS_GLIBC("%d %d", INT_MIN, INT_MAX);
  EXPECT_AS_GLIBC("%u %x %X %o %#x %#X %#o %#5x", 4000000000u, 0xbeefu, 0xbeefu, 8u, 255u, 255u, 8u, 1u);
  EXPECT_AS_GLIBC("%hhd %hhu %hd %hu %hhx", 300, 300, 70000, 70000, 0x1ff);
  EXPECT_AS_GLIBC("%lld %llu %llx", LLONG_MIN, ULLONG_MAX, 0x123456789abcdefULL);
  EXPECT_AS_GLIBC("%zu %zd %jd %ju %td", SIZE_MAX, static_cast<std::ptrdiff_t>(-5),
                  INTMAX_MIN, UINTMAX_MAX, PTRDIFF_MIN);
  // A precision of 0 with the value 0 prints no digits at all, for %d and %x alike.
  EXPECT_AS_GLIBC("%.0d|%.3d|%8.3d|%-8.3d|%.0x", 0, 5, -5, 5, 0u);
  EXPECT_AS_GLIBC("%c%c|%3c|%-3c|", 'o', 'k', 'x', 'y');
  EXPECT_AS_GLIBC("%s|%.3s|%10s|%-10s|%.0s|", "text", "abcdef", "right", "left", "gone");
  // A negative width from * means left-justify: -6 with 3 gives "3" and five spaces.
  EXPECT_AS_GLIBC("%*d|%-*d|%*d|%.*d", 6, 1, 6, 2, -6, 3, 4, 9);
  // A negative precision from * counts as none, so the whole string is printed.
  EXPECT_AS_GLIBC("%.*s|%*.*s|%.*s", 2, "abc", 7, 3, "abcdef", -1, "neg precision");
  EXPECT_AS_GLIBC("%f %.2f %10.4f %-10.1f| %+.3f %015.3f", 3.14159, 2.005, -1.5, 0.25, 1.0, -2.5);
  EXPECT_AS_GLIBC("%e %E %.0e %g %G %.3g %#g %g", 12345.678, 0.000123, 5.5, 1e-5, 1e20, 3.14159, 1.0, 100000.0);
  EXPECT_AS_GLIBC("%a %A %.2a", 1.0, -0.5, 3.0);
  EXPECT_AS_GLIBC("%f %f %e %g %F", NAN, -INFINITY, INFINITY, -NAN, INFINITY);
  EXPECT_AS_GLIBC("%.17g %g %f", DBL_MAX, DBL_MIN, 1e300);
  EXPECT_AS_GLIBC("%Lf %.3Le", 1.5L, 12345.6789L);
  EXPECT_AS_GLIBC("%-15.2f|", 1234.5678);
  EXPECT_AS_GLIBC("100%% |%s", "done");
  EXPECT_AS_GLIBC("%p %p %20p", static_cast<void*>(nullptr), reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0xabc));
  EXPECT_AS_GLIBC("%s", "");
}

// These conversions are Windows-only or read differently by glibc, so each row states its expected
// text.
TEST(Format, WindowsStringAndSizeConversions) {
  const WCHAR* wide = u"Printer \u0141";  // U+0141 narrows to its low byte 0x41
  // Each row formats when the array is built. %wc of U+0142 narrows like the strings, to 0x42 'B'.
  // %n prints nothing, unknown conversions are copied as written and a lone % at the end is
  // dropped.
  struct Row {
    std::string got;
    const char* expected;
  } rows[] = {
      {win("[%ws]", wide), "[Printer A]"},
      {win("[%ls]", wide), "[Printer A]"},
      {win("[%S]", wide), "[Printer A]"},
      {win("[%hs]", "narrow"), "[narrow]"},
      {win("[%hS]", "narrow"), "[narrow]"},
      {win("[%.3ws|%10ws|%-10ws]", u"abcdef", u"right", u"left"), "[abc|     right|left      ]"},
      {win("[%.*ws]", 2, u"xyz"), "[xy]"},
      {win("[%ws|%s]", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)), "[(null)|(null)]"},
      {win("[%wc%lc%C%hc]", u'\u0142', u'b', u'c', 'd'), "[Bbcd]"},
      {win("%ld %lu %08lx %lX", static_cast<LONG>(-1), static_cast<DWORD>(0xFFFFFFFF),
           static_cast<DWORD>(0xBEEF), static_cast<DWORD>(0xABCDEF01)),
       "-1 4294967295 0000beef ABCDEF01"},
      {win("%I64d %I64x %Iu %I32d", static_cast<LONGLONG>(-1) << 40, 0x1122334455ULL,
           static_cast<std::size_t>(77), -3),
       "-1099511627776 1122334455 77 -3"},
      {win("%lf %.1lf", 0.5, 2.25), "0.500000 2.2"},
      {win("a%nb", static_cast<int*>(nullptr)), "ab"},
      {win("%y|%5k"), "%y|%5k"},
      {win("cut %"), "cut "},
      {win("%#x pid", 0x1f2a), "0x1f2a pid"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.got, row.expected);
  }
}

// At every buffer size the stored text is the glibc prefix, always terminated, and
// the result is the full length.
TEST(Format, CutsExactlyAtEveryCapacity) {
  // The %ws argument has the same text as the %s "wide" in the glibc format, so both outputs must
  // agree.
  const WCHAR* wide = u"wide";
  char full[128];
  const int length = std::snprintf(full, sizeof full, "<%06X>%-15.2f</>\t%s %d %s", 0x80, 12.5, "line", -17, "wide");
  ASSERT_GT(length, 0);
  // Capacities run from 0 to two past the length, so every cut point and a whole fit with room to
  // spare are checked.
  for (std::size_t cap = 0; cap <= static_cast<std::size_t>(length) + 2; ++cap) {
    char buf[128];
    std::memset(buf, '#', sizeof buf);
    // Capacity 0 passes a null buffer: only the count is wanted, and nothing may be written.
    const int n = win_snprintf(cap == 0 ? nullptr : buf, cap, "<%06X>%-15.2f</>\t%s %d %ws", 0x80, 12.5, "line", -17, wide);
    EXPECT_EQ(n, length) << "cap " << cap;
    if (cap > 0) {
      // A cut keeps cap-1 characters: cap 5 keeps "<000" of "<000080>". From length+1 on, the
      // whole text is kept.
      const std::size_t kept = std::min(cap - 1, static_cast<std::size_t>(length));
      EXPECT_EQ(std::string(buf), std::string(full, kept)) << "cap " << cap;
      // Index cap is the first byte past the capacity the call was given; it must still hold the
      // '#' fill.
      EXPECT_EQ(buf[cap], '#') << "wrote past the capacity at cap " << cap;
    }
  }
}

TEST(Format, LongOutputIsCountedBeyondTheBuffer) {
  char buf[8];
  // %1000d is 1000 wide, each '|' adds 1, %-600ws pads to 600, and %.900f of 1.0 is "1." plus 900
  // zeros, 902. The 8-byte buffer keeps 7 characters, all leading spaces of the padded number.
  EXPECT_EQ(win_snprintf(buf, sizeof buf, "%1000d|%-600ws|%.900f", 1, u"x", 1.0), 1000 + 1 + 600 + 1 + 902);
  EXPECT_EQ(std::string(buf), "       ");
}

}  // namespace
