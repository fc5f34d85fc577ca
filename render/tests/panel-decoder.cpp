// Reference decoders of colour and bit panel payloads for the tests.
#include "render/tests/panel-decoder.h"

#include "platform/base/byte-order.h"

namespace render_test {

// Accepts a block only when its leading big-endian count equals the bytes that follow. For
// example, a 7-byte block must start with count 3, and its payload is bytes 4 to 6.
std::optional<std::vector<std::uint8_t>> payload_of_block(const std::uint8_t* block, size_t block_size) {
  // A block shorter than four bytes has no room for the count, so it is refused before anything is
  // loaded.
  if (block_size < 4) return std::nullopt;
  const size_t n = orvena::load_be32(block);
  if (n != block_size - 4) return std::nullopt;
  return std::vector<std::uint8_t>(block + 4, block + block_size);
}

Decoded decode_colour_payload(const std::vector<std::uint8_t>& payload) {
  Decoded d;
  // An empty payload is refused here, as is one that opens with a bare value (0x00-0x7F) or with
  // 0x80.
  if (payload.empty() || payload[0] < 0x81) {
    d.error = "first element without a count byte";
    return d;
  }
  for (size_t i = 0; i < payload.size(); ++i) {
    const std::uint8_t b = payload[i];
    if (b == 0x80) {
      d.error = "count byte 0x80 at " + std::to_string(i);
      return d;
    }
    if (b < 0x80) {
      d.values.push_back(b);
      continue;
    }
    // A count byte must be followed by a value byte in 0x00-0x7F. For example, 0x83 0x05 gives
    // three 5s.
    if (i + 1 >= payload.size() || payload[i + 1] > 0x7F) {
      d.error = "count byte without a value at " + std::to_string(i);
      return d;
    }
    d.values.insert(d.values.end(), b - 0x80u, payload[i + 1]);
    ++i;
  }
  return d;
}

Decoded decode_bit_payload(const std::vector<std::uint8_t>& payload) {
  Decoded d;
  size_t i = 0;
  while (i < payload.size()) {
    const std::uint8_t head = payload[i++];
    if (head >= 0x81) {
      if (i >= payload.size()) {
        d.error = "repeat record without its byte";
        return d;
      }
      // The stored byte is inverted back to the plane byte. For example, 0x82 0xFF gives two 0x00
      // bytes.
      d.values.insert(d.values.end(), head - 0x80u, static_cast<std::uint8_t>(~payload[i++]));
    } else if (head >= 1 && head <= 113) {
      // i never exceeds the size here, so the subtraction cannot wrap.
      if (payload.size() - i < head) {
        d.error = "literal record runs past the payload";
        return d;
      }
      for (unsigned k = 0; k < head; ++k) d.values.push_back(static_cast<std::uint8_t>(~payload[i++]));
    } else {
      d.error = "bad record header " + std::to_string(head) + " at " + std::to_string(i - 1);
      return d;
    }
  }
  return d;
}

}  // namespace render_test
