// The end states of the bit coder, and whole-plane coding.
#include "render/bit-coder.h"

namespace orvena::render {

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
  store_count_field(payload_.block.get(), pos_);
  return pos_;
}

DWORD BitPanelScan::finish() {
  if ((pixel_ & 7) != 0 || pixel_ == 0) {
    const BYTE b = static_cast<BYTE>(pending_);
    plane_.bytes[done_] = b;
    if (done_ == 0) {
      coder_.start(b);
    } else {
      coder_.add(b);
    }
  }
  return coder_.finish();
}

DWORD code_bit_plane(const BYTE* plane, DWORD bytes, PanelPayload& payload) {
  BitCoder coder(payload);
  coder.start(plane[0]);
  for (DWORD i = 1; i < bytes; ++i) coder.add(plane[i]);
  return coder.finish();
}

}  // namespace orvena::render
