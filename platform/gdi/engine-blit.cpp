// Same-size block transfers: EngBitBlt (ROP4 with pattern, source and mask),
// EngCopyBits and EngTransparentBlt (stretching, skipping one colour).
#include <algorithm>

#include "platform/gdi/engine-private.h"

namespace orvena::gdi {

namespace {

// Orders each pair of corners so that a rectangle given back to front covers the same pixels, e.g.
// {10, 5, 2, 1} becomes {2, 1, 10, 5}.
RECTL normalised(const RECTL& r) {
  return RECTL{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
               std::max(r.top, r.bottom)};
}

// The w x h source image of a rectangle, read from (x0, y0) of src (black outside it).
std::vector<BYTE> source_image(const SURFOBJ* src, LONG x0, LONG y0, LONG w, LONG h) {
  // Starts zero-filled, so rows and columns that fall outside the source surface stay black. The
  // rows are packed 3 * w bytes wide, which is the source layout apply_rop expects.
  std::vector<BYTE> image(3 * static_cast<std::size_t>(w) * h, 0);
  for (LONG y = 0; y < h; ++y) {
    LONG sy = y0 + y;
    if (sy < 0 || sy >= src->sizlBitmap.cy) continue;
    // Clips the run to the source's width. With x0 = -2, w = 10 and a 6-pixel-wide source, from =
    // 2 and to = min(10, 8) = 8, so image columns 2..7 receive source columns 0..5.
    LONG from = std::max<LONG>(0, -x0), to = std::min<LONG>(w, src->sizlBitmap.cx - x0);
    if (from < to) read_rgb_run(src, x0 + from, sy, to - from, &image[3 * (static_cast<std::size_t>(y) * w + from)]);
  }
  return image;
}

// 255 where the mask pixel is set, 0 elsewhere.
std::vector<BYTE> mask_image(const SURFOBJ* mask, LONG x0, LONG y0, LONG w, LONG h) {
  std::vector<BYTE> cov(static_cast<std::size_t>(w) * h, 0);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      LONG mx = x0 + x, my = y0 + y;
      if (mx < 0 || my < 0 || mx >= mask->sizlBitmap.cx || my >= mask->sizlBitmap.cy) continue;
      // Any non-zero colour bit marks the mask pixel as set. The alpha byte is masked off, so it
      // never counts.
      cov[static_cast<std::size_t>(y) * w + x] = (read_pixel(mask, mx, my) & 0xFFFFFF) ? 255 : 0;
    }
  return cov;
}

}  // namespace

}  // namespace orvena::gdi

using namespace orvena::gdi;

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (!psoTrg || !prclTrg || bytes_per_pixel(psoTrg) == 0) return FALSE;
  // The low byte is the operation for pixels where the mask is set. The high byte is the operation
  // where it is clear.
  const BYTE fore = static_cast<BYTE>(rop4), back = static_cast<BYTE>(rop4 >> 8);
  const RECTL area = normalised(*prclTrg);
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return TRUE;
  std::vector<BYTE> source;
  if (rop3_uses_source(fore) || rop3_uses_source(back)) {
    if (!psoSrc) return FALSE;
    // Without a source point, the source is read at the same coordinates as the target rectangle.
    POINTL at = pptlSrc ? *pptlSrc : POINTL{area.left, area.top};
    source = source_image(psoSrc, at.x, at.y, w, h);
  }
  BrushRows brush(pbo, pptlBrush);
  const BrushRows* pattern = pbo ? &brush : nullptr;
  // A ROP that reads the pattern fails without a brush. A ROP that ignores it runs with no brush
  // at all.
  if ((rop3_uses_pattern(fore) || rop3_uses_pattern(back)) && !pbo) return FALSE;
  const BYTE* src = source.empty() ? nullptr : source.data();
  // When both halves are equal, or there is no mask, one pass of the foreground operation covers
  // the whole rectangle.
  if (fore == back || !psoMask) {
    apply_rop(psoTrg, area, pco, fore, pattern, src, nullptr);
    return TRUE;
  }
  // Without a mask point, the mask is read from its own origin, one mask pixel per target pixel.
  POINTL at = pptlMask ? *pptlMask : POINTL{0, 0};
  std::vector<BYTE> cov = mask_image(psoMask, at.x, at.y, w, h);
  apply_rop(psoTrg, area, pco, fore, pattern, src, cov.data());
  // Inverting the coverage selects exactly the pixels the first pass skipped. A coverage of 0
  // leaves a pixel unchanged in apply_rop, so the two passes never touch the same pixel.
  for (BYTE& c : cov) c = static_cast<BYTE>(255 - c);
  apply_rop(psoTrg, area, pco, back, pattern, src, cov.data());
  return TRUE;
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  // 0xCCCC is SRCCOPY in both halves, so EngBitBlt takes the single-pass path and needs neither a
  // mask nor a brush.
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
}

BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclDst, RECTL* prclSrc,
                       ULONG iTransColor, ULONG) {
  if (!psoDst || !psoSrc || !prclDst || !prclSrc || bytes_per_pixel(psoDst) == 0) return FALSE;
  const RECTL area = normalised(*prclDst);
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  const LONG sw = prclSrc->right - prclSrc->left, sh = prclSrc->bottom - prclSrc->top;
  // The destination is normalised but the source is not, so a source rectangle with right < left
  // or bottom < top draws nothing and still returns TRUE.
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return TRUE;
  std::vector<BYTE> image(3 * static_cast<std::size_t>(w) * h), cov(static_cast<std::size_t>(w) * h, 0);
  for (LONG y = 0; y < h; ++y) {
    // Nearest-neighbour sampling at pixel centres: destination row y reads source row top + (2y +
    // 1) * sh / (2h). With sh = 4 and h = 2, that is rows top + 1 and top + 3.
    LONG sy = prclSrc->top + static_cast<LONG>((2 * static_cast<LONGLONG>(y) + 1) * sh / (2 * h));
    for (LONG x = 0; x < w; ++x) {
      LONG sx = prclSrc->left + static_cast<LONG>((2 * static_cast<LONGLONG>(x) + 1) * sw / (2 * w));
      if (sx < 0 || sy < 0 || sx >= psoSrc->sizlBitmap.cx || sy >= psoSrc->sizlBitmap.cy) continue;
      DWORD v = read_pixel(psoSrc, sx, sy) & 0xFFFFFF;
      std::size_t i = static_cast<std::size_t>(y) * w + x;
      // A pixel equal to the transparent colour keeps coverage 0 and is left as it is on the
      // target. Only the low 24 bits are compared.
      if (v == (iTransColor & 0xFFFFFF)) continue;
      cov[i] = 255;
      image[3 * i] = static_cast<BYTE>(v);
      image[3 * i + 1] = static_cast<BYTE>(v >> 8);
      image[3 * i + 2] = static_cast<BYTE>(v >> 16);
    }
  }
  // SRCCOPY through the coverage mask, so only the non-transparent pixels replace the target.
  apply_rop(psoDst, area, pco, 0xCC, nullptr, image.data(), cov.data());
  return TRUE;
}
