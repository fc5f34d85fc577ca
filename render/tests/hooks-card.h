// Test helper: a device record with its three card rasters made by the engine, for
// calling the drawing hooks the way the engine does, and reading pixels back.
#pragma once

#include <array>
#include <memory>

#include "render/pdev.h"

namespace orvena::render::testing {

using Rgb = std::array<BYTE, 3>;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// An engine surface of w x h 24-bit pixels filled with one colour, locked for drawing.
class Raster {
 public:
  Raster(LONG w, LONG h, Rgb fill = kWhite);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  SURFOBJ* so() const { return so_; }
  HSURF handle() const { return hsurf_; }
  void fill(Rgb colour);
  // Image coordinates: x across, y down from the top line.
  Rgb at(LONG x, LONG y) const;
  void set(LONG x, LONG y, Rgb colour);

 private:
  HSURF hsurf_;
  SURFOBJ* so_;
};

// A YMCKO card side printing black text on K (black mode TXT), landscape unless asked.
class HookCard {
 public:
  explicit HookCard(bool landscape = true);
  ~HookCard();
  PDEV* pdev() const { return pdev_.get(); }
  // The drawing surface as the engine hands it to a hook.
  SURFOBJ* target() const { return main_.so(); }
  Raster& main() { return main_; }
  Raster& text() { return text_; }
  Raster& scratch() { return scratch_; }
  LONG width() const { return main_.so()->sizlBitmap.cx; }
  LONG height() const { return main_.so()->sizlBitmap.cy; }
  CLIPOBJ* clip() { return &clip_; }
  XLATEOBJ* xlate() { return &xlate_; }

 private:
  std::unique_ptr<PDEV> pdev_;
  Raster main_, text_, scratch_;
  CLIPOBJ clip_{};
  XLATEOBJ xlate_{};
};

}  // namespace orvena::render::testing
