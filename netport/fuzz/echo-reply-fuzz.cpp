// Fuzzes the check of a datagram received on the poller's raw ICMP socket: any bytes,
// with the identifier and sequence taken from the first four, must be read within
// their size and either be an answer or not.
#include <cstdint>
#include <cstring>
#include <vector>

#include "netport/kpx-private.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WORD identifier = 0, sequence = 0;
  if (size >= 4) {
    std::memcpy(&identifier, data, 2);
    std::memcpy(&sequence, data + 2, 2);
    data += 4;
    size -= 4;
  }
  std::vector<BYTE> datagram(data, data + size);  // exactly the size: reads beyond it are caught
  orvena::kpx::EchoReply reply{};
  orvena::kpx::read_echo_reply(datagram.data(), datagram.size(), identifier, sequence, reply);
  return 0;
}
