// The ICMP echo request of the presence poller, byte by byte.
#include <cstring>

#include <gtest/gtest.h>

#include "netport/kpx-private.h"
#include "platform/net/icmp.h"

namespace {

// The Internet checksum computed the plain way: 16-bit big-endian words summed,
// carries folded, complemented.
WORD reference_checksum_be(const BYTE* data, int length) {
  unsigned long sum = 0;
  for (int i = 0; i < length; i += 2) sum += static_cast<unsigned long>((data[i] << 8) | data[i + 1]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum & 0xFFFF);
}

TEST(EchoRequest, HasTheLayoutAndChecksumOfThePoller) {
  struct Case {
    WORD identifier, sequence;
    DWORD tick;
  } cases[] = {{1, 1, 0x11223344}, {2, 2, 0}, {0xFFFF, 0x8001, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    BYTE request[kpx::kEchoRequestSize];
    std::memset(request, 0xAA, sizeof request);
    kpx::build_echo_request(request, c.identifier, c.sequence, c.tick);
    SCOPED_TRACE("identifier " + std::to_string(c.identifier) + ", tick " + std::to_string(c.tick));
    EXPECT_EQ(request[0], 8) << "type: echo request";
    EXPECT_EQ(request[1], 0) << "code";
    WORD identifier, sequence;
    std::memcpy(&identifier, request + 4, 2);
    std::memcpy(&sequence, request + 6, 2);
    EXPECT_EQ(identifier, c.identifier) << "identifier in host byte order";
    EXPECT_EQ(sequence, c.sequence) << "sequence in host byte order";
    for (int i = 8; i < 12; ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(request[12 + i], static_cast<BYTE>(c.tick >> (8 * i))) << "tick byte " << i;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(request[16 + i], 0x20 + i) << "payload byte " << i;

    BYTE zeroed[kpx::kEchoRequestSize];
    std::memcpy(zeroed, request, sizeof zeroed);
    zeroed[2] = zeroed[3] = 0;
    WORD expected = reference_checksum_be(zeroed, kpx::kEchoRequestSize);
    EXPECT_EQ(request[2], expected >> 8);
    EXPECT_EQ(request[3], expected & 0xFF);
    EXPECT_EQ(orvena::net::internet_checksum(request, sizeof request), 0) << "the request verifies";
  }
}

}  // namespace
