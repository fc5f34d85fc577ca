// Resampling renderers: EngStretchBlt and EngStretchBltROP with the four stretch modes
// (COLORONCOLOR nearest neighbour, HALFTONE area averaging, BLACKONWHITE / WHITEONBLACK
// AND / OR of the pixels a shrink drops), EngAlphaBlend and EngPlgBlt.
#include <algorithm>
#include <cmath>

#include "platform/gdi/engine-private.h"
#include "platform/gdi/stretch-private.h"

namespace orvena::gdi {

namespace {

// Area weights of one axis: dest index d covers source [d * s / n, (d + 1) * s / n).
// Every index gets the same number of taps (zero weights pad the short ones), so the
// inner loops run a fixed count over flat arrays.
struct Taps {
  // The largest number of taps of any index. Every index's weights are padded to this count.
  int count = 1;
  // The first source index that each destination index reads.
  std::vector<LONG> first;
  std::vector<std::uint32_t> weights;  // count per index, 16.16, summing to 65536
};

// Example with s = 3 and n = 2. Index 0 spans 0..3 in units of 1/2 source pixel, so it overlaps
// source 0 by 2 units and source 1 by 1 unit. That gives weights 43690 and 21845; the rounding
// remainder then lifts the first to 43691, and count is 2.
Taps area_taps(LONG s, LONG n) {
  Taps taps;
  taps.first.resize(n);
  std::vector<std::vector<std::uint32_t>> lists(n);
  for (LONG d = 0; d < n; ++d) {
    LONGLONG start = static_cast<LONGLONG>(d) * s, end = start + s;  // units of 1/n source pixels
    // i0 rounds down and i1 rounds up, so source pixels the destination index only partly covers
    // are included.
    LONG i0 = static_cast<LONG>(start / n), i1 = static_cast<LONG>((end + n - 1) / n);
    taps.first[d] = i0;
    auto& w = lists[d];
    std::uint32_t sum = 0;
    std::size_t biggest = 0;
    for (LONG i = i0; i < i1; ++i) {
      LONGLONG overlap =
          std::min(end, static_cast<LONGLONG>(i + 1) * n) - std::max(start, static_cast<LONGLONG>(i) * n);
      // The destination pixel spans s units, so overlap / s is the fraction of it that this source
      // pixel covers, in 16.16.
      auto v = static_cast<std::uint32_t>(overlap * 65536 / s);
      w.push_back(v);
      sum += v;
      if (v > w[biggest]) biggest = w.size() - 1;
    }
    // The rounding loss goes to the largest weight, so every index sums to exactly 65536 and a
    // flat colour stays flat.
    w[biggest] += 65536 - sum;
    taps.count = std::max(taps.count, static_cast<int>(w.size()));
  }
  // Flattened so that index d's weights start at d * count, with padding weights left at zero.
  taps.weights.assign(static_cast<std::size_t>(n) * taps.count, 0);
  for (LONG d = 0; d < n; ++d)
    std::copy(lists[d].begin(), lists[d].end(), &taps.weights[static_cast<std::size_t>(d) * taps.count]);
  return taps;
}

void halftone(const SourceView& src, LONG dw, LONG dh, BYTE* out) {
  Taps tx = area_taps(src.w, dw), ty = area_taps(src.h, dh);
  const int tc = tx.count;
  // Horizontal pass into 8.8 fixed point rows, one per source row. The line has room
  // for the padding taps past its end.
  std::uint16_t* rows = scratch<std::uint16_t, 0>(static_cast<std::size_t>(src.h) * dw * 3);
  // The zeros past src.w stay zero, because row() writes only the first 3 * w bytes. The padding
  // taps that read them add nothing.
  std::vector<BYTE> line(3 * (static_cast<std::size_t>(src.w) + tc), 0);
  for (LONG y = 0; y < src.h; ++y) {
    src.row(y, line.data());
    std::uint16_t* o = &rows[static_cast<std::size_t>(y) * dw * 3];
    for (LONG d = 0; d < dw; ++d) {
      const std::uint32_t* w = &tx.weights[static_cast<std::size_t>(d) * tc];
      const BYTE* p = &line[3 * static_cast<std::size_t>(tx.first[d])];
      std::uint32_t r = 0, g = 0, b = 0;
      for (int k = 0; k < tc; ++k) {
        r += w[k] * p[3 * k];
        g += w[k] * p[3 * k + 1];
        b += w[k] * p[3 * k + 2];
      }
      // Sums reach at most 65536 * 255, and >> 8 leaves an 8.8 value of at most 65280, which fits
      // 16 bits. Adding 128 rounds to nearest.
      o[3 * d] = static_cast<std::uint16_t>((r + 128) >> 8);
      o[3 * d + 1] = static_cast<std::uint16_t>((g + 128) >> 8);
      o[3 * d + 2] = static_cast<std::uint16_t>((b + 128) >> 8);
    }
  }
  // Vertical pass.
  std::vector<std::uint32_t> acc(3 * static_cast<std::size_t>(dw));
  for (LONG d = 0; d < dh; ++d) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::uint32_t* w = &ty.weights[static_cast<std::size_t>(d) * ty.count];
    for (int k = 0; k < ty.count; ++k) {
      // Padding taps carry zero weight. Skipping them also avoids reading rows beyond the last
      // source row.
      if (!w[k]) continue;
      const std::uint16_t* r = &rows[(static_cast<std::size_t>(ty.first[d]) + k) * dw * 3];
      const std::uint32_t wk = w[k] >> 4;  // 12-bit weights keep the sums in 32 bits
      for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wk * r[i];
    }
    BYTE* o = out + static_cast<std::size_t>(d) * dw * 3;
    // The sums carry 20 fractional bits: 12 from the weight and 8 from the row values. So 1 << 19
    // rounds to nearest before the shift, and the min keeps the result within 255.
    for (std::size_t i = 0; i < acc.size(); ++i)
      o[i] = static_cast<BYTE>(std::min<std::uint32_t>(255, (acc[i] + (1u << 19)) >> 20));
  }
}

std::vector<LONG> nearest_map(LONG s, LONG n) {
  std::vector<LONG> map(n);
  // Samples each destination pixel's centre. s = 4 and n = 2 give 1, 3; s = 2 and n = 4 give 0, 0,
  // 1, 1. Equal sizes give d itself.
  for (LONG d = 0; d < n; ++d) map[d] = static_cast<LONG>((2 * static_cast<LONGLONG>(d) + 1) * s / (2 * n));
  return map;
}

void nearest(const SourceView& src, LONG dw, LONG dh, BYTE* out) {
  std::vector<LONG> mx = nearest_map(src.w, dw), my = nearest_map(src.h, dh);
  std::vector<BYTE> line(3 * static_cast<std::size_t>(src.w));
  LONG cached = -1;
  for (LONG d = 0; d < dh; ++d) {
    // Enlarging maps consecutive destination rows to the same source row, so a source row is read
    // only when the mapping changes.
    if (my[d] != cached) src.row(cached = my[d], line.data());
    BYTE* o = out + static_cast<std::size_t>(d) * dw * 3;
    for (LONG x = 0; x < dw; ++x) std::memcpy(o + 3 * x, &line[3 * static_cast<std::size_t>(mx[x])], 3);
  }
}

// BLACKONWHITE (and) / WHITEONBLACK (or): every source pixel lands in one target pixel;
// the pixels a shrink merges are combined, a stretch repeats them.
void combine(const SourceView& src, LONG dw, LONG dh, bool use_and, BYTE* out) {
  // Source span [d * s / n, (d + 1) * s / n), never empty. s = 4, n = 2 gives [0,2) and [2,4). s =
  // 2, n = 4 gives [0,1), [0,1), [1,2), [1,2), so a stretch repeats pixels.
  auto range = [](LONG s, LONG n, LONG d) {
    LONG a = static_cast<LONG>(static_cast<LONGLONG>(d) * s / n);
    LONG b = static_cast<LONG>(static_cast<LONGLONG>(d + 1) * s / n);
    return std::pair<LONG, LONG>(a, std::max(b, a + 1));
  };
  std::vector<BYTE> line(3 * static_cast<std::size_t>(src.w));
  std::vector<BYTE> merged(3 * static_cast<std::size_t>(src.w));
  for (LONG d = 0; d < dh; ++d) {
    auto [y0, y1] = range(src.h, dh, d);
    // Starts from the identity of the operation: 0xFF for AND and 0 for OR. Per channel, black
    // then survives an AND shrink and white survives an OR shrink.
    std::fill(merged.begin(), merged.end(), use_and ? 0xFF : 0x00);
    // The rows of the span are merged first, then the columns of each destination pixel are merged
    // from that one combined row.
    for (LONG y = y0; y < y1; ++y) {
      src.row(y, line.data());
      for (std::size_t i = 0; i < merged.size(); ++i) merged[i] = use_and ? merged[i] & line[i] : merged[i] | line[i];
    }
    BYTE* o = out + static_cast<std::size_t>(d) * dw * 3;
    for (LONG x = 0; x < dw; ++x) {
      auto [x0, x1] = range(src.w, dw, x);
      BYTE v[3] = {static_cast<BYTE>(use_and ? 0xFF : 0), static_cast<BYTE>(use_and ? 0xFF : 0),
                   static_cast<BYTE>(use_and ? 0xFF : 0)};
      for (LONG i = x0; i < x1; ++i)
        for (int k = 0; k < 3; ++k) v[k] = use_and ? v[k] & merged[3 * i + k] : v[k] | merged[3 * i + k];
      std::memcpy(o + 3 * x, v, 3);
    }
  }
}

}  // namespace

void SourceView::row(LONG y, BYTE* out) const {
  // A vertical flip reads the view's rows bottom-up, starting from top + h - 1.
  LONG sy = flip_y ? top + h - 1 - y : top + y;
  // from and to clip the run to the surface's width. Columns outside it, and rows outside the
  // surface, come out black.
  LONG from = std::max<LONG>(0, -left), to = std::min<LONG>(w, surface->sizlBitmap.cx - left);
  if (sy < 0 || sy >= surface->sizlBitmap.cy || from >= to) {
    std::fill(out, out + 3 * static_cast<std::size_t>(w), 0);
    return;
  }
  std::fill(out, out + 3 * static_cast<std::size_t>(from), 0);
  read_rgb_run(surface, left + from, sy, to - from, out + 3 * from);
  std::fill(out + 3 * static_cast<std::size_t>(to), out + 3 * static_cast<std::size_t>(w), 0);
  // The flip is applied after the read, so the black padding is mirrored along with the pixels.
  if (flip_x)
    for (LONG i = 0; i < w / 2; ++i)
      for (int k = 0; k < 3; ++k) std::swap(out[3 * i + k], out[3 * (w - 1 - i) + k]);
}

const BYTE* stretch_image(const SourceView& src, LONG dw, LONG dh, ULONG mode) {
  // The result lives in this thread's slot-1 buffer and is valid only until the next stretch_image
  // call on the same thread.
  BYTE* out = scratch<BYTE, 1>(3 * static_cast<std::size_t>(dw) * dh);
  // At equal sizes nearest_map gives the identity, since (2d + 1) * s / (2s) = d, so every mode
  // reduces to a copy.
  if (src.w == dw && src.h == dh) mode = COLORONCOLOR;  // same size: a plain copy
  switch (mode) {
    case HALFTONE: halftone(src, dw, dh, out); break;
    case BLACKONWHITE: combine(src, dw, dh, true, out); break;
    case WHITEONBLACK: combine(src, dw, dh, false, out); break;
    // Covers COLORONCOLOR and any mode not listed above.
    default: nearest(src, dw, dh, out); break;
  }
  return out;
}

RECTL mirrored_area(const RECTL& r) {
  // An inverted side runs from its start pixel back to the one after its end, as
  // StretchBlt(dc, w - 1, 0, -w, h, ...) mirrors onto pixels w - 1 .. 0.
  RECTL area = r;
  // Example: left = 9 and right = -1 give the area 0..10, the ten pixels the mirrored blit
  // touches.
  if (r.left > r.right) area.left = r.right + 1, area.right = r.left + 1;
  if (r.top > r.bottom) area.top = r.bottom + 1, area.bottom = r.top + 1;
  return area;
}

bool stretch_setup(SURFOBJ* src, const RECTL& dest, const RECTL& source, RECTL& area, SourceView& view) {
  area = mirrored_area(dest);
  view.surface = src;
  const RECTL from = mirrored_area(source);
  view.left = from.left;
  view.top = from.top;
  // Sizes are absolute values. The corner comes from the mirrored source rectangle, so the view
  // always reads forwards, and flips undo the inversion.
  view.w = std::abs(source.right - source.left);
  view.h = std::abs(source.bottom - source.top);
  // A flip is needed only when exactly one of the two rectangles is inverted. Inverting both
  // cancels out.
  view.flip_x = (dest.left > dest.right) != (source.left > source.right);
  view.flip_y = (dest.top > dest.bottom) != (source.top > source.bottom);
  // An empty source or destination returns false, and callers then draw nothing and report
  // success.
  return view.w > 0 && view.h > 0 && area.right > area.left && area.bottom > area.top;
}

}  // namespace orvena::gdi

using namespace orvena::gdi;

BOOL EngStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ*, COLORADJUSTMENT*,
                      POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo,
                      DWORD rop4) {
  if (!psoDest || !prclDest || bytes_per_pixel(psoDest) == 0) return FALSE;
  // Only the low byte is used: there is no separate background operation here, and the mask only
  // limits where this operation draws.
  const BYTE fore = static_cast<BYTE>(rop4);
  RECTL area;
  SourceView view;
  const BYTE* image = nullptr;
  if (rop3_uses_source(fore)) {
    if (!psoSrc || !prclSrc) return FALSE;
    if (!stretch_setup(psoSrc, *prclDest, *prclSrc, area, view)) return TRUE;
    image = stretch_image(view, area.right - area.left, area.bottom - area.top, iMode);
  } else {
    // A ROP without a source needs only the destination area. No image is made and no mask is
    // read.
    area = mirrored_area(*prclDest);
  }
  BrushRows brush(pbo, nullptr);
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  std::vector<BYTE> cov;
  // The mask is read only when a source is used, because it is sampled on the source's grid.
  if (psoMask && image) {
    // The mask is aligned with the source and sampled like it: set bits draw.
    POINTL at = pptlMask ? *pptlMask : POINTL{0, 0};
    std::vector<LONG> mx = nearest_map(view.w, w), my = nearest_map(view.h, h);
    cov.assign(static_cast<std::size_t>(w) * h, 0);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) {
        // Each mask pixel goes through the same nearest map and flip as the source pixel drawn
        // there, offset from pptlMask rather than from the source rectangle's corner.
        LONG sx = at.x + (view.flip_x ? view.w - 1 - mx[x] : mx[x]);
        LONG sy = at.y + (view.flip_y ? view.h - 1 - my[y] : my[y]);
        if (sx >= 0 && sy >= 0 && sx < psoMask->sizlBitmap.cx && sy < psoMask->sizlBitmap.cy &&
            (read_pixel(psoMask, sx, sy) & 0xFFFFFF))
          cov[static_cast<std::size_t>(y) * w + x] = 255;
      }
  }
  // Without a BRUSHOBJ the brush pointer is null, and apply_rop then passes no pattern operand.
  apply_rop(psoDest, area, pco, fore, pbo ? &brush : nullptr, image, cov.empty() ? nullptr : cov.data());
  return TRUE;
}

BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  // Plain SRCCOPY with no brush, using the same stretching path.
  return EngStretchBltROP(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode,
                          nullptr, 0xCCCC);
}

BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ*, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj) {
  if (!psoDest || !psoSrc || !prclDest || !prclSrc || !pBlendObj || bytes_per_pixel(psoDest) == 0) return FALSE;
  RECTL area, r;
  SourceView view;
  // An empty rectangle, or nothing left after clipping, still returns TRUE.
  if (!stretch_setup(psoSrc, *prclDest, *prclSrc, area, view) || !clip_rect(psoDest, pco, area, r)) return TRUE;
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  const BLENDFUNCTION& bf = pBlendObj->BlendFunction;
  // Per-pixel alpha is used only from 32-bit sources; every other source is treated as opaque (a =
  // 255).
  const bool per_pixel = (bf.AlphaFormat & AC_SRC_ALPHA) && psoSrc->iBitmapFormat == BMF_32BPP;
  // The maps cover the whole unclipped area, so they are indexed by offsets from area rather than
  // from the clipped rectangle r.
  std::vector<LONG> mx = nearest_map(view.w, w), my = nearest_map(view.h, h);
  std::vector<BYTE> drow(3 * static_cast<std::size_t>(r.right - r.left));
  const unsigned sca = bf.SourceConstantAlpha;
  for (LONG y = r.top; y < r.bottom; ++y) {
    read_rgb_run(psoDest, r.left, y, r.right - r.left, drow.data());
    LONG sy = view.top + (view.flip_y ? view.h - 1 - my[y - area.top] : my[y - area.top]);
    for (LONG x = r.left; x < r.right; ++x) {
      LONG sx = view.left + (view.flip_x ? view.w - 1 - mx[x - area.left] : mx[x - area.left]);
      if (sx < 0 || sy < 0 || sx >= psoSrc->sizlBitmap.cx || sy >= psoSrc->sizlBitmap.cy) continue;
      DWORD v = read_pixel(psoSrc, sx, sy);
      unsigned a = per_pixel ? v >> 24 : 255;
      BYTE* d = &drow[3 * static_cast<std::size_t>(x - r.left)];
      for (int k = 0; k < 3; ++k) {
        unsigned s = v >> (8 * k) & 0xFF;
        // The source is premultiplied (per-pixel alpha) or opaque; the constant scales it.
        unsigned src = s * sca / 255;
        // Example with a premultiplied s = 200, a = 200, sca = 255 and d = 100: src = 200 and keep
        // = 55, so d = 200 + 5627 / 255 = 222. With an opaque source and sca = 128: src = 100,
        // keep = 127, so d = 150.
        unsigned keep = 255 - a * sca / 255;
        d[k] = static_cast<BYTE>(std::min(255u, src + (d[k] * keep + 127) / 255));
      }
    }
    write_rgb_run(psoDest, r.left, y, r.right - r.left, drow.data());
  }
  return TRUE;
}

BOOL EngPlgBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMsk, CLIPOBJ* pco, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
               POINTFIX* pptfx, RECTL* prcl, POINTL* pptl, ULONG) {
  if (!psoTrg || !psoSrc || !pptfx || !prcl || bytes_per_pixel(psoTrg) == 0) return FALSE;
  // The points are 28.4 fixed point. pptfx[0] is where the source's top-left lands, pptfx[1] its
  // top-right, pptfx[2] its bottom-left; the fourth corner follows from these.
  const double ax = pptfx[0].x / 16.0, ay = pptfx[0].y / 16.0;
  const double ux = pptfx[1].x / 16.0 - ax, uy = pptfx[1].y / 16.0 - ay;  // along the source's width
  const double vx = pptfx[2].x / 16.0 - ax, vy = pptfx[2].y / 16.0 - ay;  // along its height
  const double det = ux * vy - uy * vx;
  const LONG sw = prcl->right - prcl->left, sh = prcl->bottom - prcl->top;
  // Collinear corners give a zero determinant, a flat parallelogram that draws nothing.
  if (std::fabs(det) < 1e-9 || sw <= 0 || sh <= 0) return TRUE;
  double xs[4] = {ax, ax + ux, ax + vx, ax + ux + vx}, ys[4] = {ay, ay + uy, ay + vy, ay + uy + vy};
  // The bounding box of the four corners, rounded outwards to whole pixels.
  RECTL area{static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))),
             static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))),
             static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))),
             static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4)))};
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return TRUE;
  std::vector<BYTE> image(3 * static_cast<std::size_t>(w) * h), cov(static_cast<std::size_t>(w) * h, 0);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      double px = area.left + x + 0.5 - ax, py = area.top + y + 0.5 - ay;
      // Inverts the 2 x 2 mapping. With u = (10,0), v = (0,5) and ax, ay = 0: pixel (3,2) has
      // centre (3.5,2.5) and det = 50, so u = 17.5 / 50 = 0.35 and v = 25 / 50 = 0.5.
      double u = (px * vy - py * vx) / det, v = (ux * py - uy * px) / det;
      // Half-open bounds keep the pixel centres on the far edges out, so sx and sy stay within the
      // source rectangle.
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      // Truncates into the source rectangle: with sw = 20 and sh = 10, the example above reads
      // source pixel (7, 5) from the rectangle's corner.
      LONG sx = prcl->left + static_cast<LONG>(u * sw), sy = prcl->top + static_cast<LONG>(v * sh);
      if (sx < 0 || sy < 0 || sx >= psoSrc->sizlBitmap.cx || sy >= psoSrc->sizlBitmap.cy) continue;
      if (psoMsk) {
        // The mask is aligned with the source rectangle and starts at pptl, or at the mask's
        // origin when pptl is null.
        LONG mx = (pptl ? pptl->x : 0) + sx - prcl->left, my = (pptl ? pptl->y : 0) + sy - prcl->top;
        if (mx < 0 || my < 0 || mx >= psoMsk->sizlBitmap.cx || my >= psoMsk->sizlBitmap.cy ||
            !(read_pixel(psoMsk, mx, my) & 0xFFFFFF))
          continue;
      }
      DWORD c = read_pixel(psoSrc, sx, sy);
      std::size_t i = static_cast<std::size_t>(y) * w + x;
      cov[i] = 255;
      image[3 * i] = static_cast<BYTE>(c);
      image[3 * i + 1] = static_cast<BYTE>(c >> 8);
      image[3 * i + 2] = static_cast<BYTE>(c >> 16);
    }
  // SRCCOPY through the coverage, so pixels outside the parallelogram, or masked off, keep their
  // target colour.
  apply_rop(psoTrg, area, pco, 0xCC, nullptr, image.data(), cov.data());
  return TRUE;
}
