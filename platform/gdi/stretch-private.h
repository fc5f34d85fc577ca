// Resampling shared by the stretch renderers and the application side's DIB calls:
// a view of a source rectangle (mirrored or not) and the resampled image of it.
#pragma once

#include <vector>

#include "platform/gdi/winddi.h"

namespace orvena::gdi {

struct SourceView {
  const SURFOBJ* surface = nullptr;
  LONG left = 0, top = 0, w = 0, h = 0;
  bool flip_x = false, flip_y = false;
  // Row y of the view as RGB (black outside the surface).
  void row(LONG y, BYTE* out) const;
};

// The view resampled to dw x dh RGB pixels by a stretch mode (a per-thread buffer,
// valid until the thread's next call).
const BYTE* stretch_image(const SourceView& src, LONG dw, LONG dh, ULONG mode);
// A rectangle with inverted sides as the pixels it covers.
RECTL mirrored_area(const RECTL& r);
// Normalises a destination and source rectangle pair into an area and a view
// (mirroring when exactly one of them is inverted); false when either is empty.
bool stretch_setup(SURFOBJ* src, const RECTL& dest, const RECTL& source, RECTL& area, SourceView& view);

}  // namespace orvena::gdi
