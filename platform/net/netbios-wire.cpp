// NetBIOS node status request and response bytes.
#include "platform/net/netbios-wire.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte-order.h"

namespace orvena::net {

namespace {

// The header is the transaction id, the flags and four 16-bit counts; both builders place the
// question or answer name right after it, at offset 12.
constexpr std::size_t kHeaderSize = 12;
// The MAC fills the first six of these bytes and the rest stay zero.
constexpr std::size_t kStatisticsSize = 46;

// Length byte, the 32 letters of "*" padded with zero bytes, and the terminating zero.
void put_wildcard_name(std::uint8_t* at) {
  // Only the first byte is '*'; the other fifteen are zero-initialised, so each of them encodes as
  // "AA".
  std::uint8_t wildcard[16] = {'*'};
  at[0] = 32;
  encode_netbios_name(wildcard, reinterpret_cast<char*>(at + 1));
  // Letters fill offsets 1 to 32, so the whole name takes 34 bytes, which is where the request's
  // type field at offset 46 (12 + 34) comes from.
  at[33] = 0;
}

}  // namespace

void encode_netbios_name(const std::uint8_t name[16], char letters[32]) {
  for (int i = 0; i < 16; ++i) {
    // Example: '*' is 0x2A, giving 'A'+2 = 'C' and 'A'+10 = 'K'.
    letters[2 * i] = static_cast<char>('A' + (name[i] >> 4));
    letters[2 * i + 1] = static_cast<char>('A' + (name[i] & 0x0F));
  }
}

std::array<std::uint8_t, kNodeStatusRequestSize> node_status_request(std::uint16_t transaction) {
  // Zero-initialised, so the flags and the answer, authority and additional counts stay zero.
  std::array<std::uint8_t, kNodeStatusRequestSize> request{};
  store_be16(&request[0], transaction);
  store_be16(&request[4], 1);  // one question
  put_wildcard_name(&request[12]);
  store_be16(&request[46], kNodeStatusType);
  store_be16(&request[48], 1);  // class IN
  return request;
}

std::optional<std::uint16_t> read_node_status_request(const std::uint8_t* data, std::size_t length) {
  if (length < kNodeStatusRequestSize) return std::nullopt;
  // Rebuilding the request around the received id lets one comparison check every byte from offset
  // 4 on; bytes past the first 50 are ignored.
  std::array<std::uint8_t, kNodeStatusRequestSize> expected = node_status_request(load_be16(data));
  // The flags may carry the broadcast bit; everything else is fixed.
  if (std::memcmp(data + 4, &expected[4], kNodeStatusRequestSize - 4) != 0 || (data[2] & 0x80) != 0)
    return std::nullopt;
  return load_be16(data);
}

std::vector<std::uint8_t> node_status_response(std::uint16_t transaction, const std::vector<NetbiosName>& names,
                                               const std::array<std::uint8_t, 6>& mac) {
  // The name count goes on the wire as a single byte, so more than 255 names are cut off.
  const std::size_t count = std::min<std::size_t>(names.size(), 255);
  // Example: two names give 1 + 36 + 46 = 83 bytes of data.
  const std::size_t data_length = 1 + 18 * count + kStatisticsSize;
  // 12 header bytes, 34 for the name, then 10 for type, class, TTL and data length; two names give
  // 139 bytes. Zero fill leaves the TTL at zero and the statistics past the MAC empty.
  std::vector<std::uint8_t> reply(kHeaderSize + 34 + 10 + data_length, 0);
  store_be16(&reply[0], transaction);
  store_be16(&reply[2], 0x8400);  // response, authoritative answer
  store_be16(&reply[6], 1);       // one answer
  put_wildcard_name(&reply[12]);
  std::uint8_t* at = &reply[46];
  store_be16(at, kNodeStatusType);
  store_be16(at + 2, 1);
  store_be16(at + 8, static_cast<std::uint16_t>(data_length));
  at += 10;
  *at++ = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Blank padding first, then at most 15 bytes of the name, so shorter names end in spaces and
    // longer ones are cut.
    std::memset(at, ' ', 15);
    std::memcpy(at, names[i].name.data(), std::min<std::size_t>(names[i].name.size(), 15));
    at[15] = names[i].suffix;
    store_be16(at + 16, names[i].flags);
    at += 18;
  }
  std::memcpy(at, mac.data(), mac.size());
  return reply;
}

}  // namespace orvena::net
