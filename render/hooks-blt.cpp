// The blit hooks: bit-blit (with the black-pattern diversion to the text raster), copy,
// stretch with ROP, transparent, parallelogram and alpha blits.
#include "render/drawing-hooks.h"
#include "render/hooks-private.h"
#include "render/job-values.h"
#include "trace/trace.h"

using namespace orvena::render;

namespace {
// The ROP4 value that the trace names PATCOPY; it is the only ROP the black-pattern diversion
// applies to.
constexpr ROP4 kPatCopy = 0xF0F0;
}  // namespace

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (rop4 == kPatCopy)
    dbg_print("<b>DrvBitBlt(rop4: PATCOPY)\n");
  else
    dbg_print("<b>DrvBitBlt(rop4: %#x)\n", rop4);
  // One lambda holds every argument but the target, so the debug dump and the real draw make the
  // same call.
  auto blit = [&](SURFOBJ* target) {
    return EngBitBlt(target, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  };
  PDEV* pdev = pdev_from_surface(psoTrg);
  // The blit is passed in so the dump can repeat the same call; pdev may still be null at this
  // point.
  debug_dump(pdev, "%sBitBlt_%d.bmp", blit);
  // A black solid pattern goes to the black panel only.
  if (pdev && rop4 == kPatCopy && black_probe_condition(pdev) && pbo &&
      pbo->iSolidColor < g_job_values.black_threshold_for_all) {
    // Reached only with a device, a PATCOPY ROP, a YMCKO ribbon in black-text mode and a brush
    // whose solid colour is below the job's black threshold.
    dbg_print("<158015>found black pattern\n");
    // If the text raster cannot be locked, the pattern falls through to the normal target.
    LockedSurface text(pdev->hsurfText);
    // The result returned is that of the draw into the text raster; the target surface does not
    // get the pattern.
    if (text) return blit(text.get());
  }
  return blit(psoTrg);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  dbg_print("<b>DrvCopyBits()\n");
  // Same pattern as in DrvBitBlt: the dump and the final copy share every argument but the target.
  auto copy = [&](SURFOBJ* target) { return EngCopyBits(target, psoSrc, pco, pxlo, prclDest, pptlSrc); };
  debug_dump(pdev_from_surface(psoDest), "%sCopyBits_%d.bmp", copy);
  return copy(psoDest);
}

BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                      ULONG iMode, BRUSHOBJ* pbo, DWORD rop4) {
  dbg_print("<b>DrvStretchBltROP(rop4: %#x)\n", rop4);
  // Passed through untouched, with no black classification.
  return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode, pbo,
                          rop4);
}

BOOL DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                       ULONG iTransColor, ULONG ulReserved) {
  dbg_print("<b>DrvTransparentBlt()\n");
  return EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
}

BOOL DrvPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
               POINTL* pptlBrushOrg, POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG iMode) {
  dbg_print("<b>DrvPlgBlt()\n");
  return EngPlgBlt(psoTrg, psoSrc, psoMsk, pco, pxlo, pca, pptlBrushOrg, pptfx, prcl, pptl, iMode);
}

BOOL DrvAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj) {
  dbg_print("<b>DrvAlphaBlend()\n");
  return EngAlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj);
}
