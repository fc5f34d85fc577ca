// The reply classifier and the Vers answer clean-up.
#include "cardlang/reply-classify.h"

#include <algorithm>

#include "cardlang/error-messages.h"

namespace orvena::cardlang {

Reply classify_reply(std::span<const std::uint8_t> reply) {
  if (reply.size() == 1 && reply[0] == kAck) return {ReplyKind::ack, kOk};
  if (reply.size() == 4 && reply[0] == kNak && reply[3] == kEot) {
    // The two middle bytes are read as decimal digits: 0x15 '2' '3' 0x04 gives 10 * 2 + 3 = 23.
    return {ReplyKind::error, 10 * (reply[1] - '0') + (reply[2] - '0')};
  }
  // A reply that is neither exact frame, an empty one included, falls here.
  return {ReplyKind::text, kErrUnexpectedAnswer};
}

void neutralize_version_acks(std::span<std::uint8_t> reply) {
  // The whole reply when it is shorter than 64 bytes.
  auto head = reply.first(std::min<std::size_t>(reply.size(), 64));
  std::replace(head.begin(), head.end(), kAck, std::uint8_t{0});
}

}  // namespace orvena::cardlang
