// What the drawing hooks share: the device record of the target, the classification
// conditions of the current side, a locked view of the device's other rasters, and the
// debug dump of a hook's drawing.
#pragma once

#include "render/pdev.h"

namespace orvena::render {

// Black text and black patterns go to the text raster: YMCKO with black mode TXT, or a
// K or KO ribbon.
bool black_text_condition(const PDEV* pdev);
// Black patterns and objects are probed: YMCKO with black mode TXT.
bool black_probe_condition(const PDEV* pdev);

// One of the device's rasters, locked for the duration of a call.
class LockedSurface {
 public:
  explicit LockedSurface(HSURF hsurf) : so_(hsurf ? EngLockSurface(hsurf) : nullptr) {}
  ~LockedSurface() {
    if (so_) EngUnlockSurface(so_);
  }
  LockedSurface(const LockedSurface&) = delete;
  LockedSurface& operator=(const LockedSurface&) = delete;
  SURFOBJ* get() const { return so_; }
  explicit operator bool() const { return so_ != nullptr; }

 private:
  SURFOBJ* so_;
};

// Every byte of the raster set to value (255: white).
void fill_raster(SURFOBJ* so, BYTE value);

bool debug_dumps_on();
// The scratch raster written as the next dump of pattern ("%s" the temporary folder, "%d"
// its counter); a file that cannot be written is traced.
void write_scratch_dump(SURFOBJ* scratch, const char* pattern);

// With the debug switch on: the scratch raster made white, draw(scratch) run on it and the
// result dumped. Never fails the hook.
template <typename Draw>
void debug_dump(PDEV* pdev, const char* pattern, Draw draw) {
  if (!pdev || !debug_dumps_on()) return;
  LockedSurface scratch(pdev->hsurfScratch);
  if (!scratch) return;
  fill_raster(scratch.get(), 255);
  draw(scratch.get());
  write_scratch_dump(scratch.get(), pattern);
}

}  // namespace orvena::render
