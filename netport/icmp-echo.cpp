// The ICMP echo request the poller sends: 48 bytes with the tick count of sending.
#include <cstring>

#include "platform/net/icmp.h"
#include "netport/kpx-private.h"

namespace kpx {

void build_echo_request(BYTE* request, WORD identifier, WORD sequence, DWORD tick) {
  std::memset(request, 0, kEchoRequestSize);
  request[0] = 8;  // echo request
  request[1] = 0;
  std::memcpy(request + 4, &identifier, 2);
  std::memcpy(request + 6, &sequence, 2);
  for (int i = 0; i < 4; ++i) request[12 + i] = static_cast<BYTE>(tick >> (8 * i));
  for (int i = 0; i < 32; ++i) request[16 + i] = static_cast<BYTE>(0x20 + i);
  WORD checksum = orvena::net::internet_checksum(request, kEchoRequestSize);
  std::memcpy(request + 2, &checksum, 2);
}

}  // namespace kpx
