// The colour and bit coders: byte-exact cases, run and record limits, end states, the
// worst cases against the buffer sizes, and round trips through the test decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "render/bit-coder.h"
#include "render/colour-coder.h"
#include "render/tests/panel-decoder.h"

using Bytes = std::vector<std::uint8_t>;

namespace {

// Tests a run-length colour coder and a byte-record bit coder by comparing their coded output with
// hand-traced byte sequences, with worst-case sizes against the payload capacities, and with
// values read back through the test decoders. The local helpers allocate a PanelPayload at the
// coder's capacity, feed it input, check that the count the coder returns matches the payload's
// count field, and hand back the coded bytes. The later tests feed the same input in pieces of
// different sizes, with both run searches, and byte by byte or in bulk. Each of these ways must
// give identical bytes. BitPanelScan is checked by packing pixels into a BitPlane while it codes
// them.
Bytes repeat(Bytes b, size_t n, std::uint8_t v) {
  b.insert(b.end(), n, v);
  return b;
}

Bytes payload_bytes(const orvena::render::PanelPayload& p) {
  auto payload = render_test::payload_of_block(p.block.get(), p.block_size());
  // payload_of_block gives no value when the block's count field disagrees with the bytes that
  // follow it.
  EXPECT_TRUE(payload.has_value()) << "count field does not match the payload";
  // An empty result makes the caller's comparison fail, so the test reports a mismatch instead of
  // throwing.
  return payload.value_or(Bytes{});
}

// Codes values through start, add and finish, in that order. finish returns the coded length,
// which must equal the payload's count field and fit kColourPayloadCapacity.
Bytes code_colour(const Bytes& values) {
  orvena::render::PanelPayload p;
  EXPECT_TRUE(p.allocate(orvena::render::kColourPayloadCapacity));
  orvena::render::ColourCoder coder(p);
  // values must hold at least one byte, because the first value goes to start and never to add.
  coder.start(values[0]);
  for (size_t i = 1; i < values.size(); ++i) coder.add(values[i]);
  const DWORD n = coder.finish();
  EXPECT_EQ(n, p.count);
  EXPECT_LE(n, orvena::render::kColourPayloadCapacity);
  return payload_bytes(p);
}

// Codes a whole plane in one call and checks the returned length the same way code_colour does.
Bytes code_bits(const Bytes& plane) {
  orvena::render::PanelPayload p;
  EXPECT_TRUE(p.allocate(orvena::render::kBitPayloadCapacity));
  const DWORD n = orvena::render::code_bit_plane(plane.data(), static_cast<DWORD>(plane.size()), p);
  EXPECT_EQ(n, p.count);
  EXPECT_LE(n, orvena::render::kBitPayloadCapacity);
  return payload_bytes(p);
}

// The values wrap modulo 256, so a sequence longer than 256 repeats from first.
Bytes distinct(std::uint8_t first, size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(first + i));
  return b;
}

Bytes inverted(const Bytes& b) {
  Bytes out;
  for (auto v : b) out.push_back(static_cast<std::uint8_t>(~v));
  return out;
}

}  // namespace

// One byte-exact case: the coder's input and the exact payload bytes it must produce.
struct CoderCase {
  const char* name;
  Bytes input;
  Bytes expected;
};

// A byte with the high bit set is a count, 0x80 | n with n from 1 to 127, followed by one value
// repeated n times. A byte without the high bit is one bare value, which is why the values stay at
// 7 bits. A first pixel that stands alone still takes 0x81. A run of 128 codes as 0xFF 9 and then
// a bare 9. A run of 129 leaves a run of two, 0x82 9.
TEST(ColourCoder, CodesRunsByteExact) {
  const std::vector<CoderCase> cases = {
      {"one pixel carries a count byte", {5}, {0x81, 5}},
      {"later single pixels are bare", {5, 6, 7}, {0x81, 5, 6, 7}},
      {"run of two then single", {5, 5, 6}, {0x82, 5, 6}},
      {"single then run of two", {5, 6, 6}, {0x81, 5, 0x82, 6}},
      {"run of exactly 127", repeat({}, 127, 9), {0xFF, 9}},
      {"run of exactly 128", repeat({}, 128, 9), {0xFF, 9, 9}},
      {"run of 129", repeat({}, 129, 9), {0xFF, 9, 0x82, 9}},
      {"run of 254", repeat({}, 254, 9), {0xFF, 9, 0xFF, 9}},
      {"run of 127 then another value", repeat(repeat({}, 127, 9), 1, 3), {0xFF, 9, 3}},
      {"run of 128 then another value", repeat(repeat({}, 128, 9), 1, 3), {0xFF, 9, 9, 3}},
      {"7-bit values", {127, 127, 0, 64}, {0x82, 127, 0, 64}},
  };
  // The case name goes with any failure so the failing case can be found.
  for (const auto& c : cases) EXPECT_EQ(code_colour(c.input), c.expected) << c.name;
}

// Expected output is 5059 full runs of 127 (0xFF v) and a last run of 67 (0xC3 = 0x80 | 67). That
// is 5059 × 127 + 67 = 642560 pixels in 5060 pairs, or 10120 bytes, whatever the value.
TEST(ColourCoder, FullPanelOfEqualValuesCodesTo10120Bytes) {
  for (std::uint8_t v : {0, 17, 31, 127}) {
    const Bytes out = code_colour(Bytes(orvena::render::kPanelPixels, v));
    ASSERT_EQ(out.size(), 10120u) << "value " << int(v);
    Bytes expected;
    for (int i = 0; i < 5059; ++i) expected.insert(expected.end(), {0xFF, v});
    expected.insert(expected.end(), {0xC3, v});
    EXPECT_EQ(out, expected) << "value " << int(v);
  }
}

// Alternating 0 and 1 never forms a run of two. The first pixel takes 0x81 and its value, and
// every later pixel takes one bare byte, so the output is kPanelPixels + 1 bytes. The test
// requires this to equal the capacity exactly.
TEST(ColourCoder, WorstCaseFillsItsCapacityExactlyAndDecodes) {
  Bytes alternating(orvena::render::kPanelPixels);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = static_cast<std::uint8_t>(i & 1);
  const Bytes out = code_colour(alternating);
  EXPECT_EQ(out.size(), orvena::render::kColourPayloadCapacity);
  const auto d = render_test::decode_colour_payload(out);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.values, alternating);
}

// Each round fills exactly one panel with random runs and must decode back to the same values.
TEST(ColourCoder, RandomRunsDecodeBackToTheirValues) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    Bytes values;
    while (values.size() < orvena::render::kPanelPixels) {
      // Round 0 keeps runs at 1 to 3 values. The later rounds allow up to 300, and min cuts the
      // last run so the panel is filled exactly.
      const size_t run =
          std::min<size_t>(rng() % (round == 0 ? 3 : 300) + 1, orvena::render::kPanelPixels - values.size());
      // Round 3 draws only 0 or 1, so neighbouring runs often share a value and merge into runs
      // past 127 and 254.
      values.insert(values.end(), run, static_cast<std::uint8_t>(rng() % (round == 3 ? 2 : 128)));
    }
    const auto d = render_test::decode_colour_payload(code_colour(values));
    ASSERT_EQ(d.error, "") << "round " << round;
    EXPECT_EQ(d.values, values) << "round " << round;
  }
}

// The coder takes values in pieces of any size (a scan line, a single value); the run
// search works 64 and 16 values at a time with a scalar tail, so every piece size must
// give the same bytes, runs crossing the pieces included.
TEST(ColourCoder, PiecesOfAnySizeCodeTheSameBytes) {
  std::mt19937 rng(3);
  Bytes values;
  while (values.size() < 20000) {
    // About one run in four is 1 to 400 long. The rest are 1 to 3 long, over only four values.
    const size_t run = rng() % 4 == 0 ? rng() % 400 + 1 : rng() % 3 + 1;  // some runs past 127 and 254
    values.insert(values.end(), run, static_cast<std::uint8_t>(rng() % 4));
  }
  // The one-value-at-a-time output must decode correctly before it can serve as the reference for
  // the piece sizes.
  const Bytes expected = code_colour(values);
  const auto d = render_test::decode_colour_payload(expected);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.values, values);
  // The sizes sit on and beside 16 and 64. The last size hands every value after the first to
  // add_values in one call.
  for (size_t piece : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{63}, size_t{64}, size_t{65}, size_t{640},
                       size_t{1003}, values.size() - 1}) {
    orvena::render::PanelPayload p;
    ASSERT_TRUE(p.allocate(orvena::render::kColourPayloadCapacity));
    orvena::render::ColourCoder coder(p);
    coder.start(values[0]);
    for (size_t i = 1; i < values.size(); i += piece)
      coder.add_values(values.data() + i, static_cast<DWORD>(std::min(piece, values.size() - i)));
    coder.finish();
    EXPECT_EQ(payload_bytes(p), expected) << "pieces of " << piece;
  }
}

// Where the processor has byte shuffles, runs are found with them; the portable search
// must give the same bytes on scans of short runs (every change pattern of a group of
// eight), long runs, and both mixed, fed a scan line or an odd piece at a time.
TEST(ColourCoder, ShuffledAndPortableRunSearchesCodeTheSameBytes) {
  // One scan: the longest run drawn (0 selects the mixed pattern) and how many distinct values the
  // runs take.
  struct Scan {
    const char* name;
    size_t longest_run;
    int values;
  };
  const Scan scans[] = {{"runs of 1-8", 8, 128},
                        {"runs of 1-3, two values", 3, 2},
                        {"runs of 1-300", 300, 32},
                        {"runs of 1-9 and past 127", 0, 128}};
  std::mt19937 rng(11);
  for (const Scan& scan : scans) {
    Bytes values;
    while (values.size() < 50000) {
      // With longest_run 0, one run in eight is 120 to 419 long, so it crosses the 127-value count
      // limit. The rest are 1 to 9 long.
      const size_t run = scan.longest_run ? rng() % scan.longest_run + 1
                         : rng() % 8 == 0 ? rng() % 300 + 120
                                          : rng() % 9 + 1;
      values.insert(values.end(), run, static_cast<std::uint8_t>(rng() % scan.values));
    }
    // Each piece size is coded with both searches and compared.
    for (size_t piece : {size_t{640}, size_t{65}, size_t{1003}}) {
      Bytes coded[2];
      for (auto search :
           {orvena::render::ColourCoder::RunSearch::best, orvena::render::ColourCoder::RunSearch::portable}) {
        orvena::render::PanelPayload p;
        ASSERT_TRUE(p.allocate(orvena::render::kColourPayloadCapacity));
        orvena::render::ColourCoder coder(p, search);
        coder.start(values[0]);
        for (size_t i = 1; i < values.size(); i += piece)
          coder.add_values(values.data() + i, static_cast<DWORD>(std::min(piece, values.size() - i)));
        coder.finish();
        // The bool index puts the best search's bytes in coded[0] and the portable search's bytes
        // in coded[1].
        coded[search == orvena::render::ColourCoder::RunSearch::portable] = payload_bytes(p);
      }
      EXPECT_EQ(coded[0], coded[1]) << scan.name << ", pieces of " << piece;
      // Equal outputs could both be wrong, so the shared result is also decoded.
      const auto d = render_test::decode_colour_payload(coded[0]);
      ASSERT_EQ(d.error, "") << scan.name;
      EXPECT_EQ(d.values, values) << scan.name;
    }
  }
}

// Coded bytes are the inverted plane bytes. A count with the high bit set starts a repeat, 0x80 |
// n followed by one byte, with n up to 127. A count without it starts a literal of n bytes, with n
// up to 113. In the first case, 1 becomes 0x81 0xFE, 2 and 3 become 0x02 0xFD 0xFC, the three 4s
// become 0x83 0xFB, and 5 becomes 0x01 0xFA.
TEST(BitCoder, CodesRecordsByteExact) {
  // The coder sees each plane byte inverted; expectations are written in coded bytes.
  const Bytes to113 = distinct(0, 114);  // plane bytes 0..113
  const Bytes to114 = distinct(0, 115);
  // Plane byte 0 opens as a repeat of one (0x81 0xFF). Bytes 1 to 113 then fill one literal of the
  // full 113.
  Bytes lit113_end = {0x81, 0xFF, 113};
  for (auto v : inverted(Bytes(to113.begin() + 1, to113.end()))) lit113_end.push_back(v);
  // With byte 114 added, the full literal closes and 114 starts a new literal of one (0x01, ~114).
  Bytes lit113_then_single = {0x81, 0xFF, 113};
  for (auto v : inverted(Bytes(to114.begin() + 1, to114.end() - 1))) lit113_then_single.push_back(v);
  lit113_then_single.insert(lit113_then_single.end(), {1, static_cast<std::uint8_t>(~114)});

  const std::vector<CoderCase> cases = {
      {"the documented example", {1, 2, 3, 4, 4, 4, 5}, {0x81, 0xFE, 0x02, 0xFD, 0xFC, 0x83, 0xFB, 0x01, 0xFA}},
      {"one byte ends in a repeat run", {0}, {0x81, 0xFF}},
      {"ends in single state", {0, 1}, {0x81, 0xFF, 0x01, 0xFE}},
      {"ends in a literal run", {0, 1, 2, 3}, {0x81, 0xFF, 0x03, 0xFE, 0xFD, 0xFC}},
      {"literal closed by a repeat", {1, 2, 3, 3}, {0x81, 0xFE, 0x01, 0xFD, 0x82, 0xFC}},
      {"repeat of exactly 127", Bytes(127, 0x0F), {0xFF, 0xF0}},
      {"repeat of exactly 128", Bytes(128, 0x0F), {0xFF, 0xF0, 0x01, 0xF0}},
      {"repeat of 129", Bytes(129, 0x0F), {0xFF, 0xF0, 0x82, 0xF0}},
      {"repeat of 128 then a literal", repeat(Bytes(128, 0x0F), 1, 0x10), {0xFF, 0xF0, 0x02, 0xF0, 0xEF}},
      {"literal of exactly 113 at the end", to113, lit113_end},
      {"literal of exactly 113, then a single", to114, lit113_then_single},
  };
  for (const auto& c : cases) EXPECT_EQ(code_bits(c.input), c.expected) << c.name;
}

// The plane is 632 × 127 + 56 = 80320 zero bytes, each inverted to 0xFF. That gives 632 full
// repeats (0xFF 0xFF) and one repeat of 56 (0xB8 = 0x80 | 56): 633 pairs, or 1266 bytes.
TEST(BitCoder, EmptyPlaneCodesTo1266Bytes) {
  const Bytes out = code_bits(Bytes(orvena::render::kBitPlaneBytes, 0));
  ASSERT_EQ(out.size(), 1266u);
  Bytes expected;
  for (int i = 0; i < 632; ++i) expected.insert(expected.end(), {0xFF, 0xFF});
  expected.insert(expected.end(), {0xB8, 0xFF});
  EXPECT_EQ(out, expected);
}

TEST(BitCoder, AdversarialAndRandomPlanesFitDecodeAndCodeAsByteByByte) {
  std::mt19937 rng(11);
  std::vector<std::pair<const char*, Bytes>> planes;
  Bytes single_then_pair(orvena::render::kBitPlaneBytes);  // z w w z w w ...: 4 bytes out per 3 in
  for (size_t i = 0; i < single_then_pair.size(); ++i)
    single_then_pair[i] = i % 3 == 0 ? 0x11 : static_cast<std::uint8_t>(i / 3);
  planes.emplace_back("single then pair", single_then_pair);
  Bytes all_distinct(orvena::render::kBitPlaneBytes);
  for (size_t i = 0; i < all_distinct.size(); ++i) all_distinct[i] = static_cast<std::uint8_t>(i);
  planes.emplace_back("no two equal neighbours", all_distinct);
  Bytes sparse(orvena::render::kBitPlaneBytes);
  // About four bytes in five are 0. The rest are random and can also be 0.
  for (auto& b : sparse) b = rng() % 5 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
  planes.emplace_back("sparse ink", sparse);
  Bytes runs;
  // Runs use only three values, so neighbouring runs often merge past 200. The last run is cut to
  // fit the plane.
  while (runs.size() < orvena::render::kBitPlaneBytes)
    runs.insert(runs.end(), std::min<size_t>(rng() % 200 + 1, orvena::render::kBitPlaneBytes - runs.size()),
                static_cast<std::uint8_t>(rng() % 3));
  planes.emplace_back("runs of up to 200", runs);

  Bytes stretches;  // equal stretches of every length around 16 and 127, ending at every offset
  // n steps 1, 2, …, 300 and then back to 1. Each stretch is followed by the literal 1, 2, 3, and
  // the loop stops while a whole stretch and its literal still fit.
  for (size_t n = 1; stretches.size() + n + 3 < orvena::render::kBitPlaneBytes; n = n % 300 + 1) {
    stretches.insert(stretches.end(), n, static_cast<std::uint8_t>(n));
    stretches.insert(stretches.end(), {1, 2, 3});
  }
  // Zeros pad whatever the loop left unfilled.
  stretches.resize(orvena::render::kBitPlaneBytes, 0);
  planes.emplace_back("equal stretches of 1-300 between literals", stretches);

  for (const auto& [name, plane] : planes) {
    // The bulk coder's output must decode to the plane and then serves as the reference for the
    // byte-by-byte feed.
    const Bytes coded = code_bits(plane);
    const auto d = render_test::decode_bit_payload(coded);
    ASSERT_EQ(d.error, "") << name;
    EXPECT_EQ(d.values, plane) << name;
    // The whole-plane coder skips equal stretches in bulk: the same bytes as one at a time.
    orvena::render::PanelPayload p;
    ASSERT_TRUE(p.allocate(orvena::render::kBitPayloadCapacity));
    orvena::render::BitCoder coder(p);
    coder.start(plane[0]);
    for (size_t i = 1; i < plane.size(); ++i) coder.add(plane[i]);
    coder.finish();
    EXPECT_EQ(payload_bytes(p), coded) << name;
  }
}

// Pixels pushed in groups of 1-32 build the same plane and payload as one at a time.
TEST(BitPanelScan, GroupsOfPixelsBuildTheSamePlane) {
  std::mt19937 rng(5);
  // kPanelPixels - 5 pixels leave the last plane byte only partly filled.
  std::vector<bool> ink(orvena::render::kPanelPixels - 5);  // a partial last byte
  // Ink falls only in every third band of 700 pixels, at about one pixel in four, so long empty
  // stretches alternate with busy ones.
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = (i / 700) % 3 == 0 && rng() % 4 == 0;
  auto build = [&](int group, orvena::render::BitPlane& plane, orvena::render::PanelPayload& payload) {
    ASSERT_TRUE(payload.allocate(orvena::render::kBitPayloadCapacity));
    orvena::render::BitPanelScan scan(plane, payload);
    for (size_t i = 0; i < ink.size(); i += group) {
      const int n = static_cast<int>(std::min<size_t>(group, ink.size() - i));
      std::uint32_t bits = 0;
      // Bit k of the group is pixel i + k, so a group is packed least significant bit first.
      for (int k = 0; k < n; ++k) bits |= std::uint32_t{ink[i + k]} << k;
      scan.push_bits(bits, n);
    }
    scan.finish();
  };
  // The one-pixel build is the reference that every group size is compared with.
  auto one = std::make_unique<orvena::render::BitPlane>();
  orvena::render::PanelPayload one_payload;
  build(1, *one, one_payload);
  for (int group : {3, 8, 16, 29, 32}) {
    auto plane = std::make_unique<orvena::render::BitPlane>();
    orvena::render::PanelPayload payload;
    build(group, *plane, payload);
    // Both the packed plane bytes and the payload coded along the way must match.
    EXPECT_TRUE(std::equal(plane->bytes, plane->bytes + orvena::render::kBitPlaneBytes, one->bytes)) << group;
    EXPECT_EQ(payload_bytes(payload), payload_bytes(one_payload)) << group;
  }
}

// Pixels 0, 9 and 15 set bit 0 of byte 0 (0x01) and bits 1 and 7 of byte 1 (0x82). The last pixel
// sets bit 7 of the last byte (0x80).
TEST(BitPanelScan, PacksPixelsLeastSignificantBitFirstAndCodesAsItGoes) {
  auto plane = std::make_unique<orvena::render::BitPlane>();
  orvena::render::PanelPayload payload;
  ASSERT_TRUE(payload.allocate(orvena::render::kBitPayloadCapacity));
  orvena::render::BitPanelScan scan(*plane, payload);
  const std::vector<DWORD> ink = {0, 9, 15, 642559};
  for (DWORD i = 0; i < orvena::render::kPanelPixels; ++i) scan.push(i == 0 || i == 9 || i == 15 || i == 642559);
  scan.finish();
  // Some ink was pushed, so used() must report it.
  EXPECT_TRUE(scan.used());
  EXPECT_EQ(plane->bytes[0], 0x01);
  EXPECT_EQ(plane->bytes[1], 0x82);
  EXPECT_EQ(plane->bytes[orvena::render::kBitPlaneBytes - 1], 0x80);
  for (DWORD i : ink) EXPECT_TRUE(plane->bit(i)) << i;

  // The payload coded during the scan must decode to the plane it built.
  const auto d = render_test::decode_bit_payload(payload_bytes(payload));
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.values, Bytes(plane->bytes, plane->bytes + orvena::render::kBitPlaneBytes));
}
