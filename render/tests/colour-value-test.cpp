// Colour values: the run-time generator's sequence, its per-thread state, and the
// reduction of components at 5 and 7 bits per pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "render/colour-value-line.h"
#include "render/colour-value.h"

namespace {

// Runs f on a new thread, whose generator state is fresh.
template <class F>
void on_fresh_thread(F f) {
  std::thread t(f);
  t.join();
}

}  // namespace

TEST(ColourValue, GeneratorGivesTheRunTimeSequenceFromStateOne) {
  // The first values of the C run-time's rand() when seeded with 1.
  const std::vector<int> expected = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
  on_fresh_thread([&] {
    EXPECT_EQ(orvena::render::thread_rand_state(), 1u);
    std::vector<int> got;
    for (size_t i = 0; i < expected.size(); ++i)
      got.push_back(orvena::render::next_rand(orvena::render::thread_rand_state()));
    EXPECT_EQ(got, expected);
  });
}

TEST(ColourValue, EachThreadKeepsItsOwnState) {
  on_fresh_thread([] {
    for (int i = 0; i < 5; ++i) orvena::render::colour_value(100, false, 5);
    on_fresh_thread([] { EXPECT_EQ(orvena::render::thread_rand_state(), 1u) << "a new thread must start at 1"; });
    EXPECT_NE(orvena::render::thread_rand_state(), 1u);
  });
}

TEST(ColourValue, ExtremesAndMaskedPixels) {
  struct Case {
    int bpp;
    BYTE component;
    bool masked;
    BYTE expected;
  };
  const std::vector<Case> cases = {
      {5, 0, false, 31},  {5, 255, false, 0}, {5, 0, true, 0},    {7, 0, false, 127},
      {7, 255, false, 0}, {7, 0, true, 0},    {8, 0, false, 127}, {5, 7, false, 31},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 200; ++i)  // whatever the generator draws
      ASSERT_EQ(orvena::render::colour_value(c.component, c.masked, c.bpp), c.expected)
          << "bpp " << c.bpp << " component " << int(c.component) << " masked " << c.masked;
  }
}

TEST(ColourValue, DitherFollowsTheGeneratorDraws) {
  on_fresh_thread([] {
    // u = 4 at 5 bits: raised when 4 > floor(8 R / 32768); draws 41, 18467, 6334, 26500
    // give floors 0, 4, 1, 6.
    std::vector<int> got;
    for (int i = 0; i < 4; ++i) got.push_back(orvena::render::colour_value(251, false, 5));
    EXPECT_EQ(got, (std::vector<int>{1, 0, 1, 0}));
  });
  on_fresh_thread([] {
    // u = 129 at 7 bits: q = 64, raised when R < 16384 (41 yes, 18467 no).
    EXPECT_EQ(orvena::render::colour_value(126, false, 7), 65);
    EXPECT_EQ(orvena::render::colour_value(126, false, 7), 64);
    // u = 127: q = 63 is never raised, even with a draw that would (6334).
    EXPECT_EQ(orvena::render::colour_value(128, false, 7), 63);
  });
  on_fresh_thread([] {
    // A masked component still takes its draw: the next value sees the second draw.
    orvena::render::colour_value(251, true, 5);
    EXPECT_EQ(orvena::render::colour_value(251, false, 5), 0);
  });
}

TEST(ColourValue, JumpAheadEqualsSteppingOneDrawAtATime) {
  for (DWORD k : {0u, 1u, 2u, 47u, 48u, 1920u, 3012u, 1000003u}) {
    DWORD stepped = 0x12345678u;
    for (DWORD i = 0; i < k; ++i) orvena::render::next_rand(stepped);
    EXPECT_EQ(orvena::render::advance(0x12345678u, orvena::render::rand_jump(k)), stepped) << k << " draws";
  }
}

// A line's values equal one colour_value() per component in Y, M, C order per pixel,
// and the generator ends where those single draws leave it; lengths around the lane
// count, both depths, masked components (255) and every component value.
TEST(ColourValue, LineValuesEqualSingleDraws) {
  std::mt19937 rng(9);
  for (int bpp : {5, 7, 8}) {
    for (int n : {1, 15, 16, 17, 255, 640}) {
      alignas(16) BYTE components[3][640];
      alignas(16) BYTE values[3][640];
      for (auto& line : components)
        for (int i = 0; i < 640; ++i) line[i] = static_cast<BYTE>(i < 256 ? i : rng());
      const BYTE* const in[3] = {components[0], components[1], components[2]};
      BYTE* const out[3] = {values[0], values[1], values[2]};
      DWORD state = rng();
      DWORD single = state;
      orvena::render::colour_values_of_line(in, n, bpp, state, out);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(values[c][i], orvena::render::colour_value(components[c][i], false, bpp, single))
              << "bpp " << bpp << " n " << n << " pixel " << i << " component " << c;
      EXPECT_EQ(state, single) << "bpp " << bpp << " n " << n;
    }
  }
}
