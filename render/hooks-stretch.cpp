// The stretch-blit hook and its black-object probe: a COLORONCOLOR stretch on a YMCKO
// side printing black text on K is drawn once on the scratch raster and classified by its
// pixel statistics; a mostly black picture goes to the text raster (black panel only)
// and the colour raster is cleared under it.
#include <algorithm>
#include <cstdint>

#include "render/drawing-hooks.h"
#include "render/hooks-private.h"
#include "render/job-values.h"
#include "trace/trace.h"

using namespace orvena::render;

namespace {

constexpr ULONG kColorOnColor = 3;
const char* const kStretchModes[] = {"???", "BLACKONWHITE", "WHITEONBLACK", "COLORONCOLOR", "HALFTONE"};

struct PixelCounts {
  std::uint64_t blacks = 0, greys = 0, colours = 0;
};

// Equal components v: black below t, grey strictly between t and 255 - t; unequal: colour.
PixelCounts count_pixels(const SURFOBJ* so, DWORD t) {
  PixelCounts n;
  const BYTE* p = static_cast<const BYTE*>(so->pvBits);
  for (const BYTE* end = p + so->cjBits / 3 * 3; p != end; p += 3) {
    if (p[0] != p[1] || p[1] != p[2])
      ++n.colours;
    else if (p[0] < t)
      ++n.blacks;
    else if (p[0] > t && p[0] < 255 - std::int64_t{t})  // wide: the threshold is the queue's value
      ++n.greys;
  }
  return n;
}

bool is_black_object(const PixelCounts& n) { return 45 * n.greys < n.blacks && 15 * n.colours < n.blacks; }

// Pixels of the text raster darker than t in all three components become pure black.
void deepen_blacks(SURFOBJ* so, DWORD t) {
  BYTE* p = static_cast<BYTE*>(so->pvBits);
  for (BYTE* end = p + so->cjBits / 3 * 3; p != end; p += 3)
    if (p[0] < t && p[1] < t && p[2] < t) p[0] = p[1] = p[2] = 0;
}

// The pixels strictly inside the rectangle made white on the colour raster, clipped to
// the raster (image lines top-down, whatever the raster's orientation).
void whiten_inside(SURFOBJ* so, const RECTL& r) {
  if (so->iBitmapFormat != BMF_24BPP) return;
  const LONG x0 = std::max<LONG>(r.left + 1, 0), x1 = std::min<LONG>(r.right, so->sizlBitmap.cx);
  const LONG y0 = std::max<LONG>(r.top + 1, 0), y1 = std::min<LONG>(r.bottom, so->sizlBitmap.cy);
  for (LONG y = y0; y < y1 && x0 < x1; ++y) {
    BYTE* row = static_cast<BYTE*>(so->pvScan0) + static_cast<std::ptrdiff_t>(y) * so->lDelta;
    std::fill(row + 3 * x0, row + 3 * x1, BYTE{255});
  }
}

}  // namespace

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  dbg_print("<b>DrvStretchBlt(iMode %d: %s)\n", iMode, iMode < 5 ? kStretchModes[iMode] : kStretchModes[0]);
  if (!psoMask) dbg_print("null masking\n");
  // The normalised copy is for the trace and the probe; the engine gets the rectangle as
  // given, so that a mirrored stretch stays mirrored.
  RECTL dst = prclDest ? *prclDest : RECTL{};
  if (dst.left > dst.right) std::swap(dst.left, dst.right);
  if (dst.top > dst.bottom) std::swap(dst.top, dst.bottom);
  const RECTL src = prclSrc ? *prclSrc : RECTL{};
  dbg_print("src: %d,%d-%d,%d; dst: %d,%d-%d,%d\n", src.left, src.top, src.right, src.bottom, dst.left, dst.top,
            dst.right, dst.bottom);
  auto stretch = [&](SURFOBJ* target) {
    return EngStretchBlt(target, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
  };
  PDEV* pdev = pdev_from_surface(psoDest);
  debug_dump(pdev, "%sStretchBlt_%d.bmp", stretch);
  if (!pdev || iMode != kColorOnColor || !black_probe_condition(pdev)) return stretch(psoDest);

  const DWORD t = g_job_values.black_threshold_for_objects;
  LockedSurface scratch(pdev->hsurfScratch);
  LockedSurface text(pdev->hsurfText);
  if (!scratch || !text) return stretch(psoDest);
  fill_raster(scratch.get(), 255);
  stretch(scratch.get());
  const PixelCounts n = count_pixels(scratch.get(), t);
  dbg_print("<808080>blacks %d, grays %d, colours %d\n", int(n.blacks), int(n.greys), int(n.colours));
  if (!is_black_object(n)) return stretch(psoDest);
  dbg_print("<158015>found black object\n");
  const BOOL result = stretch(text.get());
  deepen_blacks(text.get(), t);
  whiten_inside(psoDest, dst);
  return result;
}
