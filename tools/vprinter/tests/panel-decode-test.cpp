// Decoding of hand-made panels: the coders' documented outputs, the scan order,
// and damaged payloads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vprinter/panel-decode.h"

namespace orvena::vprinter {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(PanelDecode, EqualColourValuesInMaximalRuns) {
  // 642,560 equal values: 5059 runs of 127 and one of 67.
  Bytes payload;
  // 0xFF is 0x80 | 127 and 0xC3 is 0x80 | 67. The high bit marks a run and the low seven bits
  // count it, so 5059 × 127 + 67 covers every card pixel in 5060 two-byte records.
  for (int i = 0; i < 5059; ++i) payload.insert(payload.end(), {0xFF, 17});
  payload.insert(payload.end(), {0xC3, 17});
  ASSERT_EQ(payload.size(), 10120u);
  Panel panel;
  std::string why;
  // A default PanelRect spans the whole card, and 31 is the highest value the call accepts.
  ASSERT_TRUE(decode_colour_panel(payload, PanelRect{}, 31, panel, why)) << why;
  ASSERT_EQ(panel.values.size(), kCardPixels);
  for (std::uint8_t v : panel.values) ASSERT_EQ(v, 17);
}

TEST(PanelDecode, ColourRunsAndBareValuesInScanOrder) {
  // 2 lines of 3 pixels: run of 2 x 5, bare 6, run of 1 x 7 (a count of one), bare 0, bare 31.
  const Bytes payload{0x82, 5, 6, 0x81, 7, 0, 31};
  Panel panel;
  std::string why;
  // The fields are x 10 and y 20, then 2 lines of 3 pixels each, as the expected positions below
  // bear out.
  const PanelRect rect{10, 20, 2, 3};
  ASSERT_TRUE(decode_colour_panel(payload, rect, 31, panel, why)) << why;
  EXPECT_EQ(panel.values, (Bytes{5, 5, 6, 7, 0, 31}));
  // Lines run from the right edge leftwards, pixels in a line downwards.
  CardPlane plane;
  lay_panel(panel, plane, [](std::uint8_t, std::uint8_t v) { return v; });
  auto at = [&](int x, int y) { return plane[static_cast<std::size_t>(y) * kCardWidth + static_cast<std::size_t>(x)]; };
  // The first line lands on the rightmost column, x = 10 + 2 − 1 = 11, and fills y 20 to 22. The
  // second line then fills column 10.
  EXPECT_EQ(at(11, 20), 5);
  EXPECT_EQ(at(11, 21), 5);
  EXPECT_EQ(at(11, 22), 6);
  EXPECT_EQ(at(10, 20), 7);
  EXPECT_EQ(at(10, 22), 31);
  EXPECT_EQ(at(12, 20), 0) << "outside the rectangle stays untouched";
  // Over a whole card the same order starts at the top-right pixel and ends at the bottom-left
  // one.
  EXPECT_EQ(card_point(PanelRect{}, 0).x, kCardWidth - 1);
  EXPECT_EQ(card_point(PanelRect{}, 0).y, 0);
  EXPECT_EQ(card_point(PanelRect{}, kCardPixels - 1).x, 0);
  EXPECT_EQ(card_point(PanelRect{}, kCardPixels - 1).y, kCardHeight - 1);
}

TEST(PanelDecode, BitPlaneOfNoInk) {
  // 80,320 plane bytes of 0 are coded inverted: 632 x [0xFF 0xFF] and [0xB8 0xFF].
  Bytes payload;
  // Bit-plane records hold each data byte inverted, so a plane byte 0 is sent as 0xFF. 632 repeats
  // of 127 cover 80,264 bytes, and 0xB8 (0x80 | 56) covers the last 56, making 80,320 bytes at one
  // bit per card pixel.
  for (int i = 0; i < 632; ++i) payload.insert(payload.end(), {0xFF, 0xFF});
  payload.insert(payload.end(), {0xB8, 0xFF});
  ASSERT_EQ(payload.size(), 1266u);
  Panel panel;
  std::string why;
  ASSERT_TRUE(decode_bit_panel(payload, PanelRect{}, panel, why)) << why;
  for (std::uint8_t v : panel.values) ASSERT_EQ(v, 0);
}

TEST(PanelDecode, BitRecordsRepeatSingleAndLiteral) {
  // Plane bytes 1, 2, 3, 4, 4, 4, 5 code as 81 FE, 02 FD FC, 83 FB, 01 FA.
  const Bytes payload{0x81, 0xFE, 0x02, 0xFD, 0xFC, 0x83, 0xFB, 0x01, 0xFA};
  Panel panel;
  std::string why;
  // Seven lines of eight pixels are 56 bits, exactly the seven plane bytes. A header with the high
  // bit repeats the next byte; one without it is a literal count of the bytes that follow.
  ASSERT_TRUE(decode_bit_panel(payload, PanelRect{0, 0, 7, 8}, panel, why)) << why;
  const Bytes plane_bytes{1, 2, 3, 4, 4, 4, 5};
  for (std::size_t i = 0; i < panel.values.size(); ++i) {
    // Pixel i is bit i % 8 of plane byte i / 8, least significant bit first.
    int expected = (plane_bytes[i / 8] >> (i % 8)) & 1;
    ASSERT_EQ(panel.values[i], expected) << "pixel " << i;
  }
}

TEST(PanelDecode, DamagedPayloadsAreRefusedWithAReason) {
  struct Case {
    const char* name;
    bool colour;
    Bytes payload;
    PanelRect rect;
  };
  // Each payload breaks one rule, mostly against one line of eight pixels; for example, 0x89 runs
  // nine values into eight pixels. A refusal must also leave a non-empty reason.
  const std::vector<Case> cases{
      {"run count 0", true, {0x80, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 8}},
      {"count without value", true, {0x87, 1, 0x81}, {0, 0, 1, 8}},
      {"value above 31", true, {0x88, 32}, {0, 0, 1, 8}},
      {"too many pixels", true, {0x89, 1}, {0, 0, 1, 8}},
      {"too few pixels", true, {0x87, 1}, {0, 0, 1, 8}},
      {"empty payload", true, {}, {0, 0, 1, 8}},
      {"rectangle off the card", true, {0x88, 1}, {1000, 0, 5, 8}},
      {"zero-sized rectangle", true, {}, {0, 0, 0, 8}},
      {"literal of 114", false, Bytes(115, 0x72), {0, 0, 114, 8}},
      {"record header 0", false, {0x00, 0xFF}, {0, 0, 1, 8}},
      {"record header 0x80", false, {0x80, 0xFF}, {0, 0, 1, 8}},
      {"repeat without byte", false, {0x81}, {0, 0, 1, 8}},
      {"literal cut short", false, {0x03, 0xFF, 0xFF}, {0, 0, 3, 8}},
      {"records past the plane", false, {0x82, 0xFF}, {0, 0, 1, 8}},
      {"records short of the plane", false, {0x81, 0xFF}, {0, 0, 2, 8}},
      {"plane not whole bytes", false, {0x81, 0xFF}, {0, 0, 1, 7}},
  };
  for (const Case& c : cases) {
    Panel panel;
    std::string why;
    bool ok = c.colour ? decode_colour_panel(c.payload, c.rect, 31, panel, why)
                       : decode_bit_panel(c.payload, c.rect, panel, why);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(PanelDecode, SevenBitValuesOnlyWhereAllowed) {
  Panel panel;
  std::string why;
  // The same value 127 passes only when the caller's maximum allows it, so the limit comes from
  // the argument.
  EXPECT_TRUE(decode_colour_panel(Bytes{0x88, 127}, PanelRect{0, 0, 1, 8}, 127, panel, why)) << why;
  EXPECT_FALSE(decode_colour_panel(Bytes{0x88, 127}, PanelRect{0, 0, 1, 8}, 31, panel, why));
}

}  // namespace
}  // namespace orvena::vprinter
