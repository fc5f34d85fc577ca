// The ICMP echo request of the presence poller, byte by byte.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "netport/kpx-private.h"
#include "platform/net/icmp.h"

namespace {

// The Internet checksum computed the plain way: 16-bit big-endian words summed,
// carries folded, complemented.
WORD reference_checksum_be(const BYTE* data, int length) {
  // Sums the bytes in pairs, high byte first. For example, a sum of 0x1FFFE folds to 0xFFFE + 1 =
  // 0xFFFF, whose complement is 0.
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
    BYTE request[orvena::kpx::kEchoRequestSize];
    // Every byte is set to 0xAA first, so any byte the builder does not write shows up as a
    // mismatch.
    std::memset(request, 0xAA, sizeof request);
    orvena::kpx::build_echo_request(request, c.identifier, c.sequence, c.tick);
    SCOPED_TRACE("identifier " + std::to_string(c.identifier) + ", tick " + std::to_string(c.tick));
    EXPECT_EQ(request[0], 8) << "type: echo request";
    EXPECT_EQ(request[1], 0) << "code";
    WORD identifier, sequence;
    // Copied straight into a WORD, the fields read in host order, which shows the builder stores
    // them unconverted.
    std::memcpy(&identifier, request + 4, 2);
    std::memcpy(&sequence, request + 6, 2);
    EXPECT_EQ(identifier, c.identifier) << "identifier in host byte order";
    EXPECT_EQ(sequence, c.sequence) << "sequence in host byte order";
    for (int i = 8; i < 12; ++i) EXPECT_EQ(request[i], 0) << "byte " << i;
    // The tick is little-endian: 0x11223344 is stored as 44 33 22 11 in bytes 12 to 15.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(request[12 + i], static_cast<BYTE>(c.tick >> (8 * i))) << "tick byte " << i;
    // The payload counts up from 0x20 to 0x3F.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(request[16 + i], 0x20 + i) << "payload byte " << i;

    BYTE zeroed[orvena::kpx::kEchoRequestSize];
    std::memcpy(zeroed, request, sizeof zeroed);
    // The reference sum is taken with the checksum field zeroed, as it is when a sender computes
    // it.
    zeroed[2] = zeroed[3] = 0;
    WORD expected = reference_checksum_be(zeroed, orvena::kpx::kEchoRequestSize);
    // The checksum is stored high byte first.
    EXPECT_EQ(request[2], expected >> 8);
    EXPECT_EQ(request[3], expected & 0xFF);
    // A message that carries its correct checksum sums to zero.
    EXPECT_EQ(orvena::net::internet_checksum(request, sizeof request), 0) << "the request verifies";
  }
}

// A datagram as the raw socket gives it: a 20-byte IPv4 header (TTL 61) and the message.
std::vector<BYTE> datagram(BYTE type, WORD identifier, WORD sequence, DWORD tick) {
  // Byte 0 is 0x45, which is version 4 with a header of 5 words. Byte 8 is the TTL and byte 9 is
  // protocol 1, ICMP. The type is set after building, so the checksum stays that of a type-8
  // request.
  std::vector<BYTE> d(20 + orvena::kpx::kEchoRequestSize, 0);
  d[0] = 0x45;
  d[8] = 61;
  d[9] = 1;
  orvena::kpx::build_echo_request(d.data() + 20, identifier, sequence, tick);
  d[20] = type;
  return d;
}

TEST(EchoReply, OnlyTheReplyToOurRequestIsAnAnswer) {
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    bool answer;
  };
  auto with_options = datagram(0, 7, 9, 1234);
  with_options[0] = 0x46;  // a 24-byte header: the message starts 4 bytes later
  // The four option bytes go where the message began.
  with_options.insert(with_options.begin() + 20, {1, 1, 1, 0});
  auto ipv6_version = datagram(0, 7, 9, 1234);
  // Version 6 in the high nibble.
  ipv6_version[0] = 0x65;
  auto short_header = datagram(0, 7, 9, 1234);
  // A header length of 4 words, which is 16 bytes.
  short_header[0] = 0x44;
  auto bad_code = datagram(0, 7, 9, 1234);
  // Byte 21 is the ICMP code, right after the type.
  bad_code[21] = 3;
  auto cut = datagram(0, 7, 9, 1234);
  // Fifteen message bytes end inside the tick, which takes bytes 12 to 15.
  cut.resize(20 + 15);
  Case cases[] = {
      {"the reply to our request", datagram(0, 7, 9, 1234), true},
      {"a header with options", with_options, true},
      {"our own request seen on loopback", datagram(8, 7, 9, 1234), false},
      {"another request's identifier", datagram(0, 8, 9, 1234), false},
      {"another request's sequence", datagram(0, 7, 10, 1234), false},
      {"an unreachable message", datagram(3, 7, 9, 1234), false},
      {"a code other than 0", bad_code, false},
      {"not IPv4", ipv6_version, false},
      {"a header length below 20", short_header, false},
      {"cut before the tick count", cut, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ttl starts at -1, so an accepted reply must overwrite it; the reader is asked for identifier
    // 7 and sequence 9.
    orvena::kpx::EchoReply reply{-1, 0};
    EXPECT_EQ(orvena::kpx::read_echo_reply(c.bytes.data(), c.bytes.size(), 7, 9, reply), c.answer);
    if (c.answer) {
      EXPECT_EQ(reply.ttl, 61);
      EXPECT_EQ(reply.tick, 1234u);
    }
  }
}

}  // namespace
