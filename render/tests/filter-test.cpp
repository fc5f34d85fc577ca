// Raster and plane filters: sharpening, grey plane, AND of planes, black halftoning.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/plane-grey.h"
#include "render/plane-halftone.h"
#include "render/raster-sharpen.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// A 3 x 3 raster whose three components are all: corners, edges, centre.
Bytes ring_raster(BYTE corner, BYTE edge, BYTE centre) {
  // Cells are listed row by row, and each value is written three times as one pixel's bytes, so
  // the raster holds 27 bytes with byte 3 × cell + j for component j.
  const BYTE cells[9] = {corner, edge, corner, edge, centre, edge, corner, edge, corner};
  Bytes raster;
  for (BYTE v : cells) raster.insert(raster.end(), {v, v, v});
  return raster;
}

}  // namespace

// The first case expects 100 + 4 × (100 − 96) = 116, while a difference of 2 leaves the centre at
// 100, so the cases pin both the strength factor and a minimum difference below which nothing
// changes; the last two push the result past the byte range.
TEST(Sharpen, StrengthsThresholdAndClamping) {
  struct Case {
    const char* name;
    BYTE corner, edge, centre;
    int strength;
    BYTE expected_green;  // the centre's green byte
  };
  // The centre pixel's bytes are 12, 13, 14; in the 3-column by 9-row byte array only
  // byte 13 (green) is off the array's outer columns, so only it can change.
  const std::vector<Case> cases = {
      {"100 blurred to 96, strength 4", 96, 94, 100, 4, 116},
      {"100 blurred to 98 stays", 98, 98, 100, 4, 100},
      {"strength 0 changes nothing", 96, 94, 100, 0, 100},
      {"clamped at 255", 0, 0, 200, 4, 255},
      {"clamped at 0", 255, 255, 50, 4, 0},
  };
  // Each case starts from a fresh raster, and expected differs from it only at byte 13, so a
  // change to any other byte also fails the comparison.
  for (const auto& c : cases) {
    Bytes raster = ring_raster(c.corner, c.edge, c.centre);
    Bytes expected = raster;
    expected[13] = c.expected_green;
    ASSERT_TRUE(orvena::render::sharpen_raster(raster.data(), 3, 3, c.strength)) << c.name;
    EXPECT_EQ(raster, expected) << c.name;
  }
}

// The fixed seed makes the random raster the same on every run.
TEST(Sharpen, StrengthZeroAndBorderPixelsKeepTheirValues) {
  std::mt19937 rng(3);
  const int w = 40, h = 25;
  Bytes raster(3 * w * h);
  for (auto& b : raster) b = static_cast<std::uint8_t>(rng());
  Bytes unchanged = raster;
  ASSERT_TRUE(orvena::render::sharpen_raster(raster.data(), w, h, 0));
  EXPECT_EQ(raster, unchanged);

  // The raster is unchanged after the strength 0 call, so unchanged is still the reference for
  // this second pass.
  ASSERT_TRUE(orvena::render::sharpen_raster(raster.data(), w, h, 4));
  EXPECT_NE(raster, unchanged);
  // Only the first and last row and column are checked; for example r = 1, x = 0 gives k = 3 × 40
  // = 120 for its first byte.
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      if (r == 0 || r == h - 1 || x == 0 || x == w - 1)
        for (int j = 0; j < 3; ++j) {
          const size_t k = 3 * (size_t(r) * w + x) + j;
          ASSERT_EQ(raster[k], unchanged[k]) << "border pixel " << x << "," << r;
        }
}

TEST(GreyPlane, WeightsAndMemoryOrder) {
  // Six pixels in memory order: white, black, pure red, pure green, pure blue and one mixed pixel.
  const Bytes raster = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
  Bytes plane(6);
  orvena::render::grey_plane(raster.data(), 3, 2, plane.data());
  // One output byte per pixel in the raster's own row-major order; the single-primary pixels
  // expose each channel's weight on its own.
  EXPECT_EQ(plane, (Bytes{255, 0, 76, 149, 29, 18}));
}

TEST(AndPlanes, KeepsOnlyBitsSetInBoth) {
  Bytes a = {0xFF, 0xF0, 0x0F, 0x00};
  const Bytes b = {0x3C, 0xFF, 0xF0, 0xFF};
  // The result is written into a; b is only read, and the count is in bytes.
  orvena::render::and_planes(a.data(), b.data(), a.size());
  EXPECT_EQ(a, (Bytes{0x3C, 0xF0, 0x00, 0x00}));
}

TEST(Halftone, ThresholdMethodsAtTheirMatrixPositions) {
  struct Case {
    const char* name;
    int method, r, x;
    BYTE value;
    BYTE expected;
  };
  // Other positions come from the stated period; for example "M1 repeats every 8" uses r = 11, x =
  // 12, which wraps to M1[3][4] with threshold 0, so value 0 becomes ink.
  const std::vector<Case> cases = {
      {"method 0: 128 is ink", 0, 0, 0, 128, 0},
      {"method 0: 129 is no ink", 0, 5, 7, 129, 255},
      {"M1[0][0] = 62: threshold 217", 1, 0, 0, 217, 0},
      {"M1[0][0]: above", 1, 0, 0, 218, 255},
      {"M1[3][4] = 0: threshold 0", 1, 3, 4, 1, 255},
      {"M1 repeats every 8", 1, 11, 12, 0, 0},
      {"M1[7][0] = 63: threshold 220", 1, 7, 0, 220, 0},
      {"M2[0][0] = 28: threshold 182", 2, 0, 0, 182, 0},
      {"M2[0][0]: above", 2, 8, 8, 183, 255},
      {"M2[3][1] = 0", 2, 3, 1, 1, 255},
      {"M3[1][0] = T[11] = 7: threshold 84", 3, 1, 0, 84, 0},
      {"M3[1][0]: above", 3, 1, 0, 85, 255},
      {"M3[17][17] = T[6] = 9: threshold 108", 3, 17, 17, 108, 0},
      {"M3 repeats every 18", 3, 19, 18, 85, 255},
      {"M3[0][14] = T[14] = 16: threshold 192", 3, 0, 14, 192, 0},
  };
  for (const auto& c : cases) {
    // The plane is the smallest one that reaches (r, x), and the tested pixel is the last one in
    // it.
    const int w = c.x + 1, h = c.r + 1;
    Bytes plane(size_t(w) * h, 128);
    plane[size_t(c.r) * w + c.x] = c.value;
    ASSERT_TRUE(orvena::render::halftone_plane(plane.data(), w, h, c.method)) << c.name;
    EXPECT_EQ(plane[size_t(c.r) * w + c.x], c.expected) << c.name;
  }
}

TEST(Halftone, ErrorDiffusionTruncatesTowardZero) {
  // Row 0: 200 -> 255 (e = -55, 7e/16 = -24 truncated, not -25): 153 - 24 = 129 -> 255
  // (e = -126). Row 1 carries -17 - 23 = -40 and -3 - 39 = -42: 168 - 40 = 128 -> 0
  // (e = 128, 7e/16 = 56); 171 - 42 + 56 = 185 -> 255.
  Bytes plane = {200, 153, 168, 171};
  ASSERT_TRUE(orvena::render::halftone_plane(plane.data(), 2, 2, orvena::render::kDitherDiffusion));
  EXPECT_EQ(plane, (Bytes{255, 255, 0, 255}));

  Bytes grey(64 * 64, 64);  // a quarter grey keeps about a quarter of the pixels white
  ASSERT_TRUE(orvena::render::halftone_plane(grey.data(), 64, 64, orvena::render::kDitherDiffusion));
  size_t white = 0;
  for (auto v : grey) {
    // Error diffusion must leave only the two output levels, 0 and 255.
    ASSERT_TRUE(v == 0 || v == 255);
    white += v == 255;
  }
  // With 4096 pixels the tolerance of 0.02 allows about 1024 ± 82 white pixels.
  EXPECT_NEAR(double(white) / grey.size(), 0.25, 0.02);
}

TEST(Halftone, MethodAboveFourIsRefusedAndLeavesThePlane) {
  Bytes plane = {1, 2, 3, 200};
  // The same plane is reused for every method, so a partial write on an earlier refused call would
  // also fail the later checks.
  for (int method : {5, 255, -1}) {
    EXPECT_FALSE(orvena::render::halftone_plane(plane.data(), 2, 2, method)) << method;
    EXPECT_EQ(plane, (Bytes{1, 2, 3, 200})) << method;
  }
}
