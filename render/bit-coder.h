// The 1-bit panels (K ink, O varnish): the packed bit plane and its record coder.
// Plane bit i (i = pixel index in scan order) is bit i mod 8 of byte i div 8. Each
// plane byte is inverted, then coded as repeat records [0x80 + k][b] (k = 1-127) and
// literal records [k][k bytes] (k = 1-113).
#pragma once

#include <algorithm>
#include <cstdint>

#include "render/panel-payload.h"

namespace orvena::render {

// One bit per pixel of a panel, least significant bit first.
struct BitPlane {
  BYTE bytes[kBitPlaneBytes] = {};

  void set_bit(DWORD pixel) { bytes[pixel >> 3] |= static_cast<BYTE>(1u << (pixel & 7)); }
  bool bit(DWORD pixel) const { return (bytes[pixel >> 3] >> (pixel & 7)) & 1u; }
};

// Codes completed plane bytes one by one with no look-ahead. The payload must hold
// kBitPayloadCapacity bytes (twice the number of plane bytes coded).
class BitCoder {
 public:
  explicit BitCoder(PanelPayload& payload) : out_(payload.payload()), payload_(payload) {}

  void start(BYTE plane_byte) {
    pos_ = 0;
    state_ = State::repeat;
    k_ = 1;
    pending_ = static_cast<BYTE>(~plane_byte);
  }

  void add(BYTE plane_byte) {
    const BYTE b = static_cast<BYTE>(~plane_byte);
    if (b == pending_) {
      if (state_ == State::literal) {
        out_[header_] = static_cast<BYTE>(k_);
        state_ = State::repeat;
        k_ = 2;
      } else if (state_ == State::repeat && k_ == 127) {
        out_[pos_++] = 0xFF;
        out_[pos_++] = pending_;
        state_ = State::single;
        k_ = 1;
      } else {
        k_ = state_ == State::single ? 2 : k_ + 1;
        state_ = State::repeat;
      }
    } else if (state_ == State::literal) {
      out_[pos_++] = pending_;
      if (k_ == 112) {
        out_[header_] = 113;
        state_ = State::single;
        k_ = 1;
      } else {
        ++k_;
      }
    } else if (state_ == State::single) {
      header_ = pos_++;
      out_[pos_++] = pending_;
      state_ = State::literal;
      k_ = 1;
    } else {
      out_[pos_++] = static_cast<BYTE>(0x80 + k_);
      out_[pos_++] = pending_;
      state_ = State::single;
      k_ = 1;
    }
    pending_ = b;
  }

  // n more plane bytes equal to the last one: what n calls of add() would do, a repeat
  // record's worth at a time.
  void add_same(DWORD n) {
    while (n != 0) {
      if (state_ == State::repeat && k_ < 127) {
        const int step = static_cast<int>(std::min<DWORD>(n, static_cast<DWORD>(127 - k_)));
        k_ += step;
        n -= static_cast<DWORD>(step);
      } else {
        add(static_cast<BYTE>(~pending_));
        --n;
      }
    }
  }

  // Writes the pending byte and the count field; returns the payload byte count.
  DWORD finish();

 private:
  enum class State { repeat, single, literal };

  BYTE* out_;
  PanelPayload& payload_;
  DWORD pos_ = 0;
  DWORD header_ = 0;  // reserved header byte of the open literal record
  State state_ = State::repeat;
  int k_ = 0;
  BYTE pending_ = 0;
};

// Builds a bit panel in scan order, a pixel or a run of pixels at a time: writes the
// plane bytes and hands every completed byte to the coder, so the panel is coded while
// it is scanned.
class BitPanelScan {
 public:
  BitPanelScan(BitPlane& plane, PanelPayload& payload) : plane_(plane), coder_(payload) {}

  // The next `count` pixels (1-32): bit k of `bits` is the ink of the k-th of them;
  // bits at or above `count` must be clear.
  void push_bits(std::uint32_t bits, int count) {
    used_ |= bits != 0;
    pending_ |= std::uint64_t{bits} << (pixel_ & 7);
    pixel_ += static_cast<DWORD>(count);
    for (; done_ < (pixel_ >> 3); ++done_, pending_ >>= 8) take_pending_byte();
  }
  void push(bool ink) { push_bits(ink ? 1u : 0u, 1); }

  // Codes a trailing partial byte (none for a whole panel) and finishes the coder.
  DWORD finish();
  bool used() const { return used_; }

 private:
  // Stores the low byte of the pending bits as plane byte done_ and codes it.
  void take_pending_byte() {
    const BYTE b = static_cast<BYTE>(pending_);
    plane_.bytes[done_] = b;
    if (done_ == 0) {
      coder_.start(b);
    } else {
      coder_.add(b);
    }
  }

  BitPlane& plane_;
  BitCoder coder_;
  DWORD pixel_ = 0;
  DWORD done_ = 0;             // plane bytes completed and coded
  std::uint64_t pending_ = 0;  // the bits of the pixels after those
  bool used_ = false;
};

// Codes a whole plane of `bytes` bytes (at least one) at once; stretches of equal bytes
// (the empty part of a panel) are found 16 bytes at a time.
DWORD code_bit_plane(const BYTE* plane, DWORD bytes, PanelPayload& payload);

}  // namespace orvena::render
