// Run-length coder of a colour panel: one value (0-127) per pixel in scan order.
// A byte 0x81-0xFF counts the value byte that follows (1-127 pixels); a bare byte
// 0x00-0x7F is one pixel. The first element always carries a count byte.
#pragma once

#include "render/panel-payload.h"

namespace render {

// Codes while the panel is scanned, one value at a time, with no look-ahead. The
// payload must have been allocated with at least kColourPayloadCapacity (or one byte
// more than the number of values coded).
class ColourCoder {
 public:
  explicit ColourCoder(PanelPayload& payload) : out_(payload.payload()), payload_(payload) {}

  void start(BYTE value) {
    pos_ = 0;
    current_ = value;
    run_ = 1;
  }

  // Branch-free: in a dithered photograph neighbouring values differ at random, and a
  // branch on equality would mispredict about every other pixel. The two stores are
  // unconditional; when nothing is emitted they land at positions the coder writes
  // again later (the run still open always ends with at least one byte there).
  void add(BYTE value) {
    const bool differs = value != current_;
    const bool full = !differs & (run_ == 127);
    const bool emit = differs | full;
    const bool count_byte = full | (differs & ((run_ > 1) | (pos_ == 0)));
    out_[pos_] = static_cast<BYTE>(0x80 + run_);
    pos_ += count_byte;
    out_[pos_] = current_;
    pos_ += emit;
    run_ = emit ? 1 : run_ + 1;
    current_ = value;
  }

  // Writes the last run and the count field; returns the payload byte count.
  DWORD finish() {
    flush_run();
    payload_.count = pos_;
    store_count_field(payload_.block.get(), pos_);
    return pos_;
  }

 private:
  void flush_run() {
    if (run_ > 1 || pos_ == 0) out_[pos_++] = static_cast<BYTE>(0x80 + run_);
    out_[pos_++] = current_;
  }

  BYTE* out_;
  PanelPayload& payload_;
  DWORD pos_ = 0;
  BYTE current_ = 0;
  int run_ = 0;
};

}  // namespace render
