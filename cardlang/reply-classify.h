// Classification of the printer's replies: acknowledge, error frame or text answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvena::cardlang {

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kEot = 0x04;

// Reply sizes the readers use.
inline constexpr std::size_t kMonitorReplySize = 256;
inline constexpr std::size_t kTrayReplySize = 128;

enum class ReplyKind { ack, error, text };

struct Reply {
  ReplyKind kind;
  int code;  // 0 for ack, the printer's code for an error frame, 102 for text
};

// Exactly one byte 0x06: ack, code 0. Exactly four bytes 0x15 d1 d2 0x04: error,
// code 10 * (d1 - '0') + (d2 - '0'). Anything else, the empty reply included:
// a text answer with code 102; the bytes stay the caller's.
Reply classify_reply(std::span<const std::uint8_t> reply);

// Replaces every 0x06 among the first 64 bytes by NUL, as the Vers answer needs
// before its text is used.
void neutralize_version_acks(std::span<std::uint8_t> reply);

}  // namespace orvena::cardlang
