// The hook test card: a device record and engine-made rasters.
#include "render/tests/hooks-card.h"

#include <cstring>
#include <stdexcept>

namespace orvena::render::testing {

// The bitmap is 24 bits per pixel with a row stride of 3 × w bytes, and the surface stays locked
// for the Raster's life.
Raster::Raster(LONG w, LONG h, Rgb fill_colour)
    : hsurf_(reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, 3 * w, BMF_24BPP, 0, nullptr))),
      so_(hsurf_ ? EngLockSurface(hsurf_) : nullptr) {
  if (!so_) throw std::runtime_error("the engine made no raster");
  fill(fill_colour);
}

Raster::~Raster() {
  // The surface is unlocked before it is deleted.
  EngUnlockSurface(so_);
  EngDeleteSurface(hsurf_);
}

void Raster::fill(Rgb colour) {
  for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) set(x, y, colour);
}

Rgb Raster::at(LONG x, LONG y) const {
  // The address is pvScan0 + y × lDelta + 3 × x; the ptrdiff_t product stays signed, so a negative
  // lDelta also works.
  const BYTE* p = static_cast<const BYTE*>(so_->pvScan0) + std::ptrdiff_t(y) * so_->lDelta + 3 * x;
  return Rgb{p[0], p[1], p[2]};
}

void Raster::set(LONG x, LONG y, Rgb colour) {
  BYTE* p = static_cast<BYTE*>(so_->pvScan0) + std::ptrdiff_t(y) * so_->lDelta + 3 * x;
  std::memcpy(p, colour.data(), 3);
}

// All three rasters are the same size; landscape swaps the long and short card sides.
HookCard::HookCard(bool landscape)
    : pdev_(std::make_unique<PDEV>()),
      main_(landscape ? kCardLong : kCardShort, landscape ? kCardShort : kCardLong),
      text_(landscape ? kCardLong : kCardShort, landscape ? kCardShort : kCardLong),
      scratch_(landscape ? kCardLong : kCardShort, landscape ? kCardShort : kCardLong) {
  std::memcpy(pdev_->BegID, "Plot", 4);
  pdev_->SizePDEV = sizeof(PDEV);
  std::memcpy(pdev_->EndID, "PDEV", 4);
  pdev_->Landscape = landscape ? 1 : 0;
  pdev_->hsurf = main_.handle();
  pdev_->hsurfText = text_.handle();
  pdev_->hsurfScratch = scratch_.handle();
  pdev_->Cur.TypeOfRibbon = kRibbonYmcko;
  pdev_->Cur.BlackMode = kBlackText;
  pdev_->TrackMarks[0][0] = '{';
  pdev_->TrackMarks[3][0] = '}';
  // The main surface's dhpdev points at the PDEV, so code given only that surface can reach the
  // device record.
  main_.so()->dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
  clip_.iDComplexity = DC_TRIVIAL;
  clip_.rclBounds = RECTL{0, 0, width(), height()};
  xlate_.flXlate = XO_TRIVIAL;
}

// The body runs before any member is destroyed, so the surface stops pointing at the PDEV before
// either is released.
HookCard::~HookCard() { main_.so()->dhpdev = nullptr; }

}  // namespace orvena::render::testing
