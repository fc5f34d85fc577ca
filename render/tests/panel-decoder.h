// Test-side decoders of the two panel payload formats, written from the format
// description alone (not from the coders): they check that a payload is well formed
// and give back the values or plane bytes it stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace render_test {

struct Decoded {
  std::vector<std::uint8_t> values;  // pixel values, or plane bytes (inversion undone)
  std::string error;                 // empty when the payload is well formed
};

// Reads the 4-byte big-endian count in front of a payload and checks it against the
// block size; returns the payload bytes.
std::optional<std::vector<std::uint8_t>> payload_of_block(const std::uint8_t* block, size_t block_size);

// Colour payload: 0x81-0xFF = count k (1-127) of the value byte that follows (0-0x7F);
// 0x00-0x7F alone = one pixel; the first element must carry a count byte.
Decoded decode_colour_payload(const std::vector<std::uint8_t>& payload);

// Bit payload: [0x80 + k][b] = k copies of b (k 1-127); [k][k bytes] literal (k 1-113);
// every byte is the ones' complement of the plane byte.
Decoded decode_bit_payload(const std::vector<std::uint8_t>& payload);

}  // namespace render_test
