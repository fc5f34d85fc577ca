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

  void add(BYTE value) {
    if (value == current_) {
      if (run_ == 127) {
        out_[pos_++] = 0xFF;
        out_[pos_++] = current_;
        run_ = 1;
      } else {
        ++run_;
      }
      return;
    }
    flush_run();
    current_ = value;
    run_ = 1;
  }

  // Writes the last run and the count field; returns the payload byte count.
  DWORD finish();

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
