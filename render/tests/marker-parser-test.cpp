// The magnetic and chip marker parsers over sequences of text calls, as one page's
// DrvTextOut calls feed them: what is swallowed, what the tracks hold, the chip kind.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/marker-parser.h"

namespace {

// swallowed is whether the parser should return nonzero for this one call.
struct Call {
  std::u16string text;
  bool swallowed;
};

struct MagneticCase {
  const char* name;
  std::vector<Call> calls;
  std::array<std::string, 3> tracks;
};

// The parser takes its start and end characters from these two PDEV fields, as the '%' and '?'
// test shows.
std::unique_ptr<orvena::render::PDEV> record(char start = '{', char end = '}') {
  auto pdev = std::make_unique<orvena::render::PDEV>();
  pdev->TrackMarks[0][0] = static_cast<BYTE>(start);
  pdev->TrackMarks[3][0] = static_cast<BYTE>(end);
  return pdev;
}

// "{2 12345}" keeps the space after the digit. In "{4 {1X}" and "{{2Q}" a failed or repeated start
// gives way to the next start. The cap keeps 100 A and 27 B. U+017B and U+017D have low bytes 0x7B
// '{' and 0x7D '}'.
TEST(MarkerParser, MagneticTracksAcrossCalls) {
  const std::u16string hundred_a(100, u'A'), hundred_b(100, u'B');
  const MagneticCase cases[] = {
      {"one call", {{u"{1ABC}", true}}, {"ABC", "", ""}},
      {"not a track digit", {{u"{4ABC}", false}}, {"", "", ""}},
      {"split in two", {{u"{1AB", true}, {u"C}", true}}, {"ABC", "", ""}},
      {"split after the start", {{u"{", true}, {u"3", true}, {u"XYZ", true}, {u"}", true}}, {"", "", "XYZ"}},
      {"text around the marker goes with it", {{u"Name {2 12345} end", true}}, {"", " 12345", ""}},
      {"tracks 1 and 3", {{u"{1AB}", true}, {u"plain", false}, {u"{3CD}", true}}, {"AB", "", "CD"}},
      {"a failed start, then a marker", {{u"{4 {1X}", true}}, {"X", "", ""}},
      {"a start character twice", {{u"{{2Q}", true}}, {"", "Q", ""}},
      {"127 characters at most",
       {{u"{1", true}, {hundred_a, true}, {hundred_b, true}, {u"}", true}},
       {std::string(100, 'A') + std::string(27, 'B'), "", ""}},
      {"compared by the low byte", {{u"\u017B1AB\u017D", true}}, {"AB", "", ""}},
      {"no marker at all", {{u"Hello", false}, {u"", false}}, {"", "", ""}},
  };
  for (const MagneticCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so tracks never carry from one case to the next.
    auto pdev = record();
    for (const Call& call : c.calls)
      EXPECT_EQ(orvena::render::parse_magnetic_text(pdev.get(), call.text.data(), ULONG(call.text.size())) != 0,
                call.swallowed)
          << "text of " << call.text.size() << " units";
    // Index t holds track t + 1, the digit written in the marker.
    for (int t = 0; t < 3; ++t) EXPECT_EQ(std::string(pdev->TrackData[t]), c.tracks[t]) << "track " << t + 1;
  }
}

TEST(MarkerParser, MarkersComeFromTheSettingsAndThePageStartClearsThem) {
  auto pdev = record('%', '?');
  const std::u16string text = u"%2DATA?";
  EXPECT_TRUE(orvena::render::parse_magnetic_text(pdev.get(), text.data(), ULONG(text.size())));
  EXPECT_STREQ(pdev->TrackData[1], "DATA");

  // An earlier page's longer track never shows through an unclosed marker of this one.
  std::strcpy(pdev->TrackData[0], "OLDERDATA");
  // Clearing the old data matters here: "XY" written over "OLDERDATA" without a terminator would
  // read as "XYDERDATA".
  orvena::render::reset_markers(pdev.get());
  EXPECT_STREQ(pdev->TrackData[1], "");
  const std::u16string open = u"%1XY";
  EXPECT_TRUE(orvena::render::parse_magnetic_text(pdev.get(), open.data(), ULONG(open.size())));
  EXPECT_STREQ(pdev->TrackData[0], "XY");
  orvena::render::reset_markers(pdev.get());
  // After the reset nothing is pending: "2?" would complete an open "%" marker but is now plain
  // text.
  EXPECT_EQ(pdev->MagParse, 0);
  const std::u16string plain = u"2?";
  EXPECT_FALSE(orvena::render::parse_magnetic_text(pdev.get(), plain.data(), ULONG(plain.size())))
      << "the reset parser is idle";
}

struct ChipCase {
  const char* name;
  BYTE kind_before;
  std::vector<Call> calls;
  BYTE kind_after;
};

// Digit 4 gives kind 1 and digit 5 kind 2; a later marker overwrites the kind. Text that is not a
// marker, a digit that is not a chip digit and a broken marker all leave the kind as it was.
TEST(MarkerParser, ChipPresenceAcrossCalls) {
  const ChipCase cases[] = {
      {"contact", 0, {{u"{4}", true}}, 1},
      {"contactless", 0, {{u"{5}", true}}, 2},
      {"split", 0, {{u"{", true}, {u"5", true}, {u"}", true}}, 2},
      {"text after a marker prints", 0, {{u"{4}", true}, {u"Hello", false}, {u"World", false}}, 1},
      {"a second marker changes the kind", 0, {{u"{4}", true}, {u"{5}", true}}, 2},
      {"not a chip digit", 2, {{u"{6}", false}}, 2},
      {"broken marker", 0, {{u"{{4}", false}}, 0},
      {"an open marker swallows, then breaks", 1, {{u"{4", true}, {u"x}", false}}, 1},
  };
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdev = record();
    // Setting a kind first shows that a call that is not taken leaves it unchanged.
    pdev->ChipKind = c.kind_before;
    for (const Call& call : c.calls)
      EXPECT_EQ(orvena::render::parse_chip_text(pdev.get(), call.text.data(), ULONG(call.text.size())) != 0,
                call.swallowed);
    EXPECT_EQ(pdev->ChipKind, c.kind_after);
  }
}

}  // namespace
