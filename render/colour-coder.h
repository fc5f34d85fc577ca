// Run-length coder of a colour panel: one value (0-127) per pixel in scan order.
// A byte 0x81-0xFF counts the value byte that follows (1-127 pixels); a bare byte
// 0x00-0x7F is one pixel. The first element always carries a count byte.
#pragma once

#include "render/panel-payload.h"

namespace orvena::render {

// Codes while the panel is scanned, a line (or a single value) at a time. A run is
// written when the next value differs from it, or by finish(); a run longer than 127
// pixels goes out as records of 127 and its remainder. The payload must have been
// allocated with at least kColourPayloadCapacity (or one byte more than the number of
// values coded).
class ColourCoder {
 public:
  // How runs are found: with byte shuffles where the processor has them, or without;
  // both give the same bytes.
  enum class RunSearch { best, portable };

  explicit ColourCoder(PanelPayload& payload, RunSearch search = RunSearch::best);

  void start(BYTE value) {
    pos_ = 0;
    current_ = value;
    run_ = 1;
    counted_ = false;
  }

  // The next n values of the scan.
  void add_values(const BYTE* values, DWORD n);
  void add(BYTE value) { add_values(&value, 1); }

  // Writes the last run and the count field; returns the payload byte count.
  DWORD finish();

 private:
  BYTE* out_;
  PanelPayload& payload_;
  DWORD pos_ = 0;
  BYTE current_ = 0;      // value of the open run
  DWORD run_ = 0;         // pixels of the open run so far
  bool counted_ = false;  // the first record is written: from then on a run of one pixel is a bare value
  bool shuffles_;         // runs found with byte shuffles
};

}  // namespace orvena::render
