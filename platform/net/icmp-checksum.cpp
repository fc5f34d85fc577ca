// The Internet checksum of RFC 1071 and the raw ICMP socket.
#include <cstdint>
#include <cstring>

#include "platform/net/icmp.h"

namespace orvena::net {

WORD internet_checksum(const void* data, std::size_t length) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t sum = 0;
  std::size_t i = 0;
  // Words are summed in memory order, so the result keeps the data's byte order. The 64-bit sum
  // holds the carries until the fold.
  for (; i + 1 < length; i += 2) {
    std::uint16_t word;
    std::memcpy(&word, bytes + i, 2);
    sum += word;
  }
  if (i < length) {
    std::uint16_t word = 0;
    // The odd byte goes into the word's first byte, and the rest of the word stays zero.
    std::memcpy(&word, bytes + i, 1);
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<WORD>(~sum & 0xFFFF);
}

SOCKET open_icmp_socket() {
  SOCKET s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (s < 0) {
    wsa_fail_from_errno();
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace orvena::net
