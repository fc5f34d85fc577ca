// Side passes: the four printer scan orders, black extraction into the K panel, and
// the Y, M and C panels decoded back to the values of every pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "render/colour-value.h"
#include "render/panel-compose.h"
#include "render/tests/panel-decoder.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// The landscape panel: 1004 across, 640 rows.
constexpr int kW = 1004;
constexpr int kH = 640;

Bytes white_raster(int w, int h) { return Bytes(size_t(3) * w * h, 255); }

// Pixels are red, green, blue in memory, three bytes each; the expected-values code later takes Y
// from blue, M from green and C from red.
void paint(Bytes& raster, int w, int x, int r, BYTE red, BYTE green, BYTE blue) {
  BYTE* p = raster.data() + 3 * (size_t(r) * w + x);
  p[0] = red;
  p[1] = green;
  p[2] = blue;
}

// A smooth photographic-like picture with hard edges and pure black text-like bars.
Bytes test_picture(int w, int h) {
  Bytes raster(size_t(3) * w * h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      // Bars fill the first 40 columns of every 200 and the first 25 rows of every 75.
      const bool bar = (x / 40) % 5 == 0 && (r / 25) % 3 == 0;
      // Red runs with x and green with the row; blue is the low byte of x + r, so it jumps from
      // 255 to 0 every 256 steps and gives hard edges.
      paint(raster, w, x, r, bar ? 0 : BYTE(x * 255 / w), bar ? 0 : BYTE(r * 255 / h), bar ? 0 : BYTE((x + r) & 0xFF));
    }
  return raster;
}

Bytes decoded(const orvena::render::PanelPayload& p, bool bits) {
  // Fails if the block's count field disagrees with its size; bits selects one-bit decoding,
  // otherwise colour values are decoded.
  auto payload = render_test::payload_of_block(p.block.get(), p.block_size());
  EXPECT_TRUE(payload.has_value()) << "count field does not match the payload";
  const auto d = bits ? render_test::decode_bit_payload(*payload) : render_test::decode_colour_payload(*payload);
  EXPECT_EQ(d.error, "");
  return d.values;
}

// Runs f on a new thread and waits for it; the colour-coding calls whose values are compared with
// colour_value draws starting from state 1 run this way.
template <class F>
void on_fresh_thread(F f) {
  std::thread t(f);
  t.join();
}

}  // namespace

TEST(ScanOrder, VisitsPixelsInPrinterOrder) {
  using Visits = std::vector<std::pair<int, int>>;
  struct Case {
    orvena::render::ScanOrder order;
    Visits expected;
  };
  // Over 3 x 2: {true, false} goes by columns right to left and up each column, so index = (W - 1
  // - x) * H + (H - 1 - r); {true, true} is the exact reverse. Portrait goes by rows, bottom-up
  // left to right, or top-down right to left when rotated.
  const std::vector<Case> cases = {
      {{true, false}, {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}},
      {{true, true}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
      {{false, false}, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
      {{false, true}, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
  };
  for (const auto& c : cases) {
    Visits got;
    orvena::render::scan_panel(c.order, 3, 2, [&](int x, int r) { got.emplace_back(x, r); });
    EXPECT_EQ(got, c.expected) << "landscape " << c.order.landscape << " rotate180 " << c.order.rotate180;
  }
}

// The scan as lines (positions and masked spans) agrees with the pixel-by-pixel order,
// for every order and rectangles inside, across and outside the raster.
TEST(ScanOrder, LinesPositionsAndMaskedSpansAgreeWithTheOrder) {
  // Bounds are x from, x to, row from, row to, all inclusive. The rectangles cover: inside, across
  // the edges, the whole 7 x 4 raster, beyond its right edge, and empty (4 > 2).
  const std::vector<orvena::render::PanelRect> rects = {
      {1, 3, 1, 2}, {-5, 2, 3, 99}, {0, 6, 0, 3}, {7, 9, 0, 3}, {4, 2, 0, 3}};
  for (const orvena::render::ScanOrder order :
       {orvena::render::ScanOrder{true, false}, orvena::render::ScanOrder{true, true},
        orvena::render::ScanOrder{false, false}, orvena::render::ScanOrder{false, true}}) {
    const int w = 7, h = 4;
    // A scan is lines of equal length; scan_index must give each pixel its position in the
    // pixel-by-pixel order.
    const orvena::render::ScanLines s = orvena::render::scan_lines(order, w, h);
    std::vector<std::pair<int, int>> pixels;
    orvena::render::scan_panel(order, w, h, [&](int x, int r) { pixels.emplace_back(x, r); });
    ASSERT_EQ(size_t(s.lines) * s.length, pixels.size());
    for (size_t n = 0; n < pixels.size(); ++n) {
      const auto [x, r] = pixels[n];
      EXPECT_EQ(orvena::render::scan_index(s, x, r), n)
          << order.landscape << order.rotate180 << " x " << x << " r " << r;
    }
    for (const auto& rect : rects)
      for (int j = 0; j < s.lines; ++j) {
        // The span is half-open, [first, last), along line j, and empty when the rectangle misses
        // the line.
        const orvena::render::LineSpan span = orvena::render::span_in_rect(s, j, rect);
        for (int i = 0; i < s.length; ++i) {
          const auto [x, r] = pixels[size_t(j) * s.length + i];
          EXPECT_EQ(rect.contains(x, r), i >= span.first && i < span.last)
              << order.landscape << order.rotate180 << " line " << j << " pixel " << i;
        }
      }
  }
}

// Black pixels and byte planes against the plain definition, at thresholds at and past
// the ends of the byte range, with dark pixels alone and in groups anywhere in a row.
TEST(PanelPasses, InkAtEveryThresholdMatchesThePlainDefinition) {
  // 1003 x 37 = 37111 pixels, not a whole number of bytes, so the last bit-plane byte is partly
  // filled.
  const int w = 1003, h = 37;
  Bytes raster = test_picture(w, h);
  // One dark pixel per row at a column that moves with the row, values r, r + 1 and 2r, so dark
  // pixels appear alone and at many positions.
  for (int r = 0; r < h; ++r) paint(raster, w, (r * 37) % w, r, BYTE(r), BYTE(r + 1), BYTE(2 * r));
  Bytes plane(size_t(w) * h);
  // Each plane byte takes one pixel component, cycling red, green, blue.
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = raster[3 * i + (i % 3)];
  const orvena::render::PanelRect mask{10, 400, 5, 20};
  // The comparison is strict, so at -1 and 0 nothing is ink; at 256 and 1000 every unmasked pixel
  // is, since bytes reach at most 255.
  for (int threshold : {-1, 0, 1, 10, 128, 255, 256, 1000}) {
    for (const orvena::render::ScanOrder order :
         {orvena::render::ScanOrder{true, false}, orvena::render::ScanOrder{false, true}}) {
      Bytes k_expected((size_t(w) * h + 7) / 8, 0), o_expected = k_expected;
      DWORD n = 0;
      orvena::render::scan_panel(order, w, h, [&](int x, int r) {
        const BYTE* p = raster.data() + 3 * (size_t(r) * w + x);
        if (p[0] < threshold && p[1] < threshold && p[2] < threshold && !mask.contains(x, r))
          k_expected[n / 8] |= BYTE(1u << (n % 8));
        if (plane[size_t(r) * w + x] < threshold && !mask.contains(x, r)) o_expected[n / 8] |= BYTE(1u << (n % 8));
        ++n;
      });
      orvena::render::BitPanel k, o;
      ASSERT_TRUE(k.allocate() && o.allocate());
      Bytes copy = raster;
      ASSERT_TRUE(orvena::render::code_black_pixels(copy.data(), w, h, order, &mask, threshold, false, k));
      ASSERT_TRUE(orvena::render::code_plane_below(plane.data(), w, h, order, &mask, threshold, o));
      EXPECT_EQ(decoded(k.payload, true), k_expected) << "black, threshold " << threshold;
      EXPECT_EQ(decoded(o.payload, true), o_expected) << "plane, threshold " << threshold;
      // used must be set exactly when at least one bit is set.
      EXPECT_EQ(k.used, k_expected != Bytes(k_expected.size(), 0)) << threshold;
      EXPECT_EQ(o.used, o_expected != Bytes(o_expected.size(), 0)) << threshold;
    }
  }
}

TEST(BlackPixels, PureBlackGoesToKAndLeavesTheColours) {
  Bytes raster = white_raster(kW, kH);
  paint(raster, kW, 1000, 5, 0, 0, 0);    // pure black: K
  paint(raster, kW, 500, 300, 9, 9, 9);   // below the threshold of 10: K
  paint(raster, kW, 501, 300, 10, 0, 0);  // one component at the threshold: colour
  paint(raster, kW, 20, 20, 0, 0, 0);     // black but masked: neither K nor colour
  const orvena::render::PanelRect mask{10, 30, 10, 30};
  orvena::render::BitPanel k;
  ASSERT_TRUE(k.allocate());
  // With {} and whiten true, pixels taken to K are made white in the raster, and {} gives the same
  // indexes as {true, false}.
  ASSERT_TRUE(orvena::render::code_black_pixels(raster.data(), kW, kH, {}, &mask, 10, true, k));
  EXPECT_TRUE(k.used);

  // Landscape order: index = (W - 1 - x) * H + (H - 1 - r).
  auto index = [](int x, int r) { return DWORD((kW - 1 - x) * kH + (kH - 1 - r)); };
  Bytes expected_plane(orvena::render::kBitPlaneBytes, 0);
  for (DWORD i : {index(1000, 5), index(500, 300)}) expected_plane[i / 8] |= BYTE(1u << (i % 8));
  EXPECT_EQ(decoded(k.payload, true), expected_plane);

  const BYTE* black = raster.data() + 3 * (size_t(5) * kW + 1000);
  EXPECT_EQ(black[0] & black[1] & black[2], 255) << "a K pixel must be made white";
  EXPECT_EQ(raster[3 * (size_t(20) * kW + 20)], 0) << "a masked pixel stays as drawn";

  orvena::render::ColourPanels colour;
  ASSERT_TRUE(colour.allocate());
  on_fresh_thread(
      [&] { EXPECT_TRUE(orvena::render::code_colour_panels(raster.data(), kW, kH, {}, &mask, 5, colour)); });
  const Bytes y = decoded(colour.payload[0], false);
  const Bytes m = decoded(colour.payload[1], false);
  // The whitened black pixel and the masked black one both give Y 0.
  EXPECT_EQ(y[index(1000, 5)], 0);
  EXPECT_EQ(y[index(20, 20)], 0);
  // Pixel (10, 0, 0) has green 0, so M is full: 31, the top of 5 bits. (500, 300) was whitened and
  // gives 0.
  EXPECT_EQ(m[index(501, 300)], 31);
  EXPECT_EQ(m[index(500, 300)], 0);
}

TEST(BlackPixels, WithoutWhitenTheRasterIsUnchanged) {
  Bytes raster = test_picture(kW, kH);
  const Bytes before = raster;
  orvena::render::BitPanel k;
  ASSERT_TRUE(k.allocate());
  ASSERT_TRUE(orvena::render::code_black_pixels(raster.data(), kW, kH, {true, true}, nullptr, 10, false, k));
  EXPECT_TRUE(k.used);
  EXPECT_EQ(raster, before);
}

TEST(ColourPanels, EveryOrderDecodesToTheValuesOfItsPixels) {
  struct Case {
    orvena::render::ScanOrder order;
    int w, h, bpp;
    bool masked;
  };
  // Portrait cases swap the sizes, giving 640 wide and 1004 high.
  const std::vector<Case> cases = {
      {{true, false}, kW, kH, 5, false},
      {{true, true}, kW, kH, 7, true},
      {{false, false}, kH, kW, 7, false},
      {{false, true}, kH, kW, 5, true},
      // Lines longer than a panel line: cut along the line (rows, then columns).
      {{false, false}, 1003, 100, 5, true},
      {{true, true}, 900, 700, 7, true},
  };
  for (const auto& c : cases) {
    const Bytes raster = test_picture(c.w, c.h);
    const orvena::render::PanelRect rect{100, 300, 50, 200};
    const orvena::render::PixelMask mask = c.masked ? &rect : nullptr;
    orvena::render::ColourPanels panels;
    ASSERT_TRUE(panels.allocate());
    on_fresh_thread([&] {
      EXPECT_TRUE(orvena::render::code_colour_panels(raster.data(), c.w, c.h, c.order, mask, c.bpp, panels));
    });

    // Expected values straight from the pixels, one draw per component, Y, M, C.
    Bytes ey, em, ec;
    // One state is threaded through all pixels in scan order, Y then M then C for each, so the
    // call order has to match the coder's.
    DWORD state = 1;
    orvena::render::scan_panel(c.order, c.w, c.h, [&](int x, int r) {
      const BYTE* p = raster.data() + 3 * (size_t(r) * c.w + x);
      const bool m = mask && rect.contains(x, r);
      ey.push_back(orvena::render::colour_value(p[2], m, c.bpp, state));
      em.push_back(orvena::render::colour_value(p[1], m, c.bpp, state));
      ec.push_back(orvena::render::colour_value(p[0], m, c.bpp, state));
    });
    ASSERT_EQ(ey.size(), size_t(c.w) * c.h);
    EXPECT_TRUE(decoded(panels.payload[0], false) == ey) << "Y, order " << c.order.landscape << c.order.rotate180;
    EXPECT_TRUE(decoded(panels.payload[1], false) == em) << "M, order " << c.order.landscape << c.order.rotate180;
    EXPECT_TRUE(decoded(panels.payload[2], false) == ec) << "C, order " << c.order.landscape << c.order.rotate180;
    // The test picture varies every component, so every panel is marked used.
    for (bool used : panels.used) EXPECT_TRUE(used);
  }
}

TEST(ColourPanels, OnlyTheFirstPixelOfTheScanDoesNotMarkAPanelUsed) {
  Bytes raster = white_raster(kW, kH);
  paint(raster, kW, kW - 1, kH - 1, 0, 0, 0);  // first pixel of the landscape scan
  orvena::render::ColourPanels panels;
  ASSERT_TRUE(panels.allocate());
  ASSERT_TRUE(orvena::render::code_colour_panels(raster.data(), kW, kH, {}, nullptr, 5, panels));
  EXPECT_FALSE(panels.used[0] || panels.used[1] || panels.used[2]);

  paint(raster, kW, 0, 0, 255, 255, 0);  // yellow, last pixel of the scan
  ASSERT_TRUE(orvena::render::code_colour_panels(raster.data(), kW, kH, {}, nullptr, 5, panels));
  EXPECT_TRUE(panels.used[0]);
  EXPECT_FALSE(panels.used[1] || panels.used[2]);
}

TEST(PlaneBelow, ByteBelowThresholdSetsItsBitUnlessMasked) {
  // The comparison is strict, so a value of 10 at threshold 10 is not ink.
  Bytes plane(size_t(kW) * kH, 255);
  plane[size_t(3) * kW + 7] = 0;       // ink
  plane[size_t(4) * kW + 7] = 10;      // at the threshold: no ink
  plane[size_t(639) * kW + 1003] = 0;  // masked
  const orvena::render::PanelRect mask{1000, 1003, 600, 639};
  orvena::render::BitPanel k;
  ASSERT_TRUE(k.allocate());
  ASSERT_TRUE(orvena::render::code_plane_below(plane.data(), kW, kH, {}, &mask, 10, k));
  Bytes expected(orvena::render::kBitPlaneBytes, 0);
  // For x 7, row 3: (1003 - 7) x 640 + (639 - 3) = 638076, which is bit 4 of byte 79759.
  const DWORD i = (kW - 1 - 7) * kH + (kH - 1 - 3);
  expected[i / 8] |= BYTE(1u << (i % 8));
  EXPECT_EQ(decoded(k.payload, true), expected);
}

TEST(PanelPasses, SmallerSurfacesCodeTheirPixelsAndLargerOnesAreRefused) {
  // 1003 x 639 = 640,917 pixels: the last plane byte is partly filled.
  const int w = 1003, h = 639;
  Bytes raster = test_picture(w, h);
  orvena::render::BitPanel k;
  orvena::render::ColourPanels colour;
  ASSERT_TRUE(k.allocate() && colour.allocate());
  ASSERT_TRUE(orvena::render::code_black_pixels(raster.data(), w, h, {}, nullptr, 10, false, k));
  // 640917 pixels fill 80114 whole bytes plus 5 bits of byte 80115.
  Bytes expected((size_t(w) * h + 7) / 8, 0);
  DWORD i = 0;
  orvena::render::scan_panel({}, w, h, [&](int x, int r) {
    const BYTE* p = raster.data() + 3 * (size_t(r) * w + x);
    if (p[0] < 10 && p[1] < 10 && p[2] < 10) expected[i / 8] |= BYTE(1u << (i % 8));
    ++i;
  });
  EXPECT_EQ(decoded(k.payload, true), expected);
  ASSERT_TRUE(orvena::render::code_colour_panels(raster.data(), w, h, {}, nullptr, 5, colour));
  EXPECT_EQ(decoded(colour.payload[1], false).size(), size_t(w) * h);

  // One column or row too many would overrun the panel buffers: refused, nothing coded.
  orvena::render::ColourPanels untouched;
  orvena::render::BitPanel k2;
  ASSERT_TRUE(untouched.allocate() && k2.allocate());
  // The extra column (kW + 1) or extra row (kH + 1) must be refused before any pixel is coded, as
  // must a width of 0.
  Bytes big = white_raster(kW + 1, kH);
  EXPECT_FALSE(orvena::render::code_colour_panels(big.data(), kW + 1, kH, {}, nullptr, 5, untouched));
  EXPECT_FALSE(orvena::render::code_black_pixels(big.data(), kW, kH + 1, {}, nullptr, 10, true, k2));
  EXPECT_FALSE(orvena::render::code_plane_below(big.data(), kW + 1, kH, {}, nullptr, 10, k2));
  EXPECT_FALSE(orvena::render::code_colour_panels(big.data(), 0, kH, {}, nullptr, 5, untouched));
  // A payload that was never coded is a 4-byte block that decodes to no values.
  EXPECT_EQ(untouched.payload[0].block_size(), 4u);
  EXPECT_EQ(k2.payload.block_size(), 4u);
  EXPECT_EQ(decoded(k2.payload, true), Bytes{}) << "an uncoded payload is an empty block";
}
