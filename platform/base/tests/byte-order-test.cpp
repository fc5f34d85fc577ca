// Fixed-order integer loads and stores: the byte layout of each width, both orders, round
// trips at an odd (unaligned) offset and the neighbouring bytes left untouched.
#include "platform/base/byte-order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using orvena::load_be16;
using orvena::load_be32;
using orvena::load_le16;
using orvena::load_le32;
using orvena::load_le64;
using orvena::store_be16;
using orvena::store_be32;
using orvena::store_be64;
using orvena::store_le16;
using orvena::store_le32;
using orvena::store_le64;

// Reads the same four bytes both ways inside a static_assert, so the loads must work in constant
// expressions: little-endian takes the last byte 0x12 as most significant, big-endian the first
// byte 0x78.
constexpr std::uint8_t kSample[4] = {0x78, 0x56, 0x34, 0x12};
static_assert(load_le32(kSample) == 0x12345678u && load_be32(kSample) == 0x78563412u, "usable in constant expressions");

// One table row holds a width in bytes (2, 4 or 8), the value and its little-endian bytes. The
// big-endian layout is made by reversing the first `bytes` entries.
struct Case {
  unsigned bytes;
  std::uint64_t value;
  std::array<std::uint8_t, 8> little;  // the first `bytes` are the little-endian layout
};

// Values with only the top and bottom bits set, and 64-bit words with one half full, catch a load
// or store that drops a byte or swaps the halves.
constexpr Case kCases[] = {
    {2, 0x0000, {0x00, 0x00}},
    {2, 0x1234, {0x34, 0x12}},
    {2, 0x8001, {0x01, 0x80}},
    {2, 0xFFFF, {0xFF, 0xFF}},
    {4, 0x00000000, {0x00, 0x00, 0x00, 0x00}},
    {4, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
    {4, 0x80000001, {0x01, 0x00, 0x00, 0x80}},
    {4, 0xFEDCBA98, {0x98, 0xBA, 0xDC, 0xFE}},
    {4, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    {8, 0x0000000000000000, {0, 0, 0, 0, 0, 0, 0, 0}},
    {8, 0x0123456789ABCDEF, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}},
    {8, 0x8000000000000001, {0x01, 0, 0, 0, 0, 0, 0, 0x80}},
    {8, 0x00000000FFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    {8, 0xFFFFFFFF00000000, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    {8, 0xFFFFFFFFFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

// Fills every byte around the layout; any guard that changes shows a store wrote outside its
// width.
constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kAt = 1;  // odd offset: nothing may rely on alignment

// A guarded buffer with the layout at kAt.
std::array<std::uint8_t, 10> placed(const std::uint8_t* layout, unsigned bytes) {
  // Ten bytes hold the widest layout (8) at offset 1 with at least one guard on each side.
  std::array<std::uint8_t, 10> buffer;
  buffer.fill(kGuard);
  std::copy(layout, layout + bytes, buffer.begin() + kAt);
  return buffer;
}

// Picks the load for a width and order; any width other than 2 or 4 is taken as 8.
std::uint64_t load(bool big, unsigned bytes, const std::uint8_t* p) {
  switch (bytes) {
    case 2: return big ? load_be16(p) : load_le16(p);
    case 4: return big ? load_be32(p) : load_le32(p);
    default: return load_le64(p);  // only the little-endian 64-bit load is provided
  }
}

// Unlike load, all three widths exist in both orders here, so an 8-byte big-endian store is tested
// too. The value is narrowed to the width before the call.
void store(bool big, unsigned bytes, std::uint8_t* p, std::uint64_t v) {
  switch (bytes) {
    case 2: return big ? store_be16(p, static_cast<std::uint16_t>(v)) : store_le16(p, static_cast<std::uint16_t>(v));
    case 4: return big ? store_be32(p, static_cast<std::uint32_t>(v)) : store_le32(p, static_cast<std::uint32_t>(v));
    default: return big ? store_be64(p, v) : store_le64(p, v);
  }
}

TEST(ByteOrder, LayoutAndRoundTripOfEveryWidthInBothOrders) {
  for (const Case& c : kCases) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (big ? "big" : "little") << "-endian " << 8 * c.bytes << " bits, value 0x"
                                        << std::hex << c.value);
      std::array<std::uint8_t, 8> layout = c.little;
      // For 0x1234 the little-endian layout 34 12 reverses to 12 34.
      if (big) std::reverse(layout.begin(), layout.begin() + c.bytes);

      std::array<std::uint8_t, 10> written;
      written.fill(kGuard);
      // The buffer is guard-filled before the store. One compare against the layout placed among
      // guards checks both the written bytes and the untouched neighbours.
      store(big, c.bytes, written.data() + kAt, c.value);
      EXPECT_EQ(written, placed(layout.data(), c.bytes)) << "stored bytes, or a neighbouring byte overwritten";

      // `load` would send an 8-byte big-endian case to the little-endian load, so it is skipped.
      if (big && c.bytes == 8) continue;  // no big-endian 64-bit load
      const std::array<std::uint8_t, 10> source = placed(layout.data(), c.bytes);
      EXPECT_EQ(load(big, c.bytes, source.data() + kAt), c.value) << "loaded value";
    }
  }
}

}  // namespace
