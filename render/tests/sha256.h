// SHA-256 of byte streams, for tests that pin coded output to a recorded digest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace render_test {

// Incremental SHA-256: feed bytes in any pieces, then take the digest once.
class Sha256 {
 public:
  Sha256();
  void update(const void* data, size_t size);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string hex_digest();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  std::uint64_t total_ = 0;  // bytes fed so far
};

}  // namespace render_test
