// The ICMP echo exchange of the poller: the 48-byte request with the tick count of
// sending, and the check that a received datagram is the answer to one request.
#include <cstring>

#include "netport/kpx-private.h"
#include "platform/base/byte-order.h"
#include "platform/net/icmp.h"

namespace orvena::kpx {

namespace {

constexpr BYTE kEchoReplyType = 0;
constexpr std::size_t kIpHeaderMin = 20;
constexpr std::size_t kTtlOffset = 8;
constexpr std::size_t kEchoHeaderSize = 8;
constexpr std::size_t kTickSize = 4;

}  // namespace

void build_echo_request(BYTE* request, WORD identifier, WORD sequence, DWORD tick) {
  std::memset(request, 0, kEchoRequestSize);
  request[0] = 8;  // echo request
  request[1] = 0;
  std::memcpy(request + 4, &identifier, 2);
  std::memcpy(request + 6, &sequence, 2);
  orvena::store_le32(request + 12, tick);
  for (int i = 0; i < 32; ++i) request[16 + i] = static_cast<BYTE>(0x20 + i);
  WORD checksum = orvena::net::internet_checksum(request, kEchoRequestSize);
  std::memcpy(request + 2, &checksum, 2);
}

bool read_echo_reply(const BYTE* datagram, std::size_t size, WORD identifier, WORD sequence, EchoReply& reply) {
  if (size < kIpHeaderMin) return false;
  const std::size_t header = static_cast<std::size_t>(datagram[0] & 0x0F) * 4;
  if ((datagram[0] >> 4) != 4 || header < kIpHeaderMin || size < header + kEchoHeaderSize + 4 + kTickSize) return false;
  const BYTE* icmp = datagram + header;
  if (icmp[0] != kEchoReplyType || icmp[1] != 0) return false;
  // The peer echoes identifier and sequence as we sent them (host byte order).
  WORD echoed_identifier, echoed_sequence;
  std::memcpy(&echoed_identifier, icmp + 4, 2);
  std::memcpy(&echoed_sequence, icmp + 6, 2);
  if (echoed_identifier != identifier || echoed_sequence != sequence) return false;
  reply.ttl = datagram[kTtlOffset];
  reply.tick = orvena::load_le32(icmp + 12);
  return true;
}

}  // namespace orvena::kpx
