// The end states of the bit coder, and whole-plane coding.
#include "render/bit-coder.h"

#include <emmintrin.h>

#include "platform/base/byte-order.h"

namespace orvena::render {

namespace {

// Whether the 16 bytes from p all equal b.
bool same16(const BYTE* p, BYTE b) {
  // The movemask takes one bit per compared byte, so 0xFFFF means all 16 matched; the caller must
  // keep p + 16 inside the buffer.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)))) == 0xFFFF;
}

}  // namespace

// Closes the open record around the pending byte: a lone byte becomes [1][b], a repeat gets its
// header, and an open literal's reserved header also counts the pending byte (k + 1).
DWORD BitCoder::finish() {
  switch (state_) {
    case State::single:
      out_[pos_++] = 1;
      break;
    case State::repeat:
      out_[pos_++] = static_cast<BYTE>(0x80 + k_);
      break;
    case State::literal:
      out_[header_] = static_cast<BYTE>(k_ + 1);
      break;
  }
  out_[pos_++] = pending_;
  payload_.count = pos_;
  store_be32(payload_.block.get(), pos_);
  return pos_;
}

DWORD BitPanelScan::finish() {
  // A partial last byte is taken, and so is an empty scan, so the coder is started even when no
  // pixel was pushed.
  if ((pixel_ & 7) != 0 || pixel_ == 0) take_pending_byte();
  return coder_.finish();
}

DWORD code_bit_plane(const BYTE* plane, DWORD bytes, PanelPayload& payload) {
  BitCoder coder(payload);
  coder.start(plane[0]);
  // Each step checks the next 16 bytes against the byte before them; i + 16 <= bytes keeps that
  // read inside the plane.
  for (DWORD i = 1; i < bytes;) {
    if (i + 16 <= bytes && same16(plane + i, plane[i - 1])) {
      coder.add_same(16);
      i += 16;
    } else {
      coder.add(plane[i++]);
    }
  }
  return coder.finish();
}

}  // namespace orvena::render
