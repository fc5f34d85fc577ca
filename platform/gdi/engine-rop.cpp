// The raster-operation evaluator: any ternary ROP from its 8-entry truth table over
// pattern, source and destination bits, 8 bytes at a time; brush rows; and the one
// routine every renderer ends in (apply a ROP over a rectangle, optionally through a
// coverage mask and with a source image).
#include <algorithm>

#include "platform/gdi/engine-private.h"

namespace orvena::gdi {

namespace {

std::uint64_t load8(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

void rop3_run(BYTE rop3, const BYTE* p, const BYTE* s, BYTE* d, std::size_t n) {
  // The copies and fills that nearly all drawing uses, straight; a missing operand is 0.
  switch (rop3) {
    case 0xF0:  // PATCOPY
      p ? std::memcpy(d, p, n) : std::memset(d, 0, n);
      return;
    case 0xCC:  // SRCCOPY
      s ? std::memcpy(d, s, n) : std::memset(d, 0, n);
      return;
    case 0xAA: return;                           // the destination as it is
    case 0x00: std::memset(d, 0, n); return;     // BLACKNESS
    case 0xFF: std::memset(d, 0xFF, n); return;  // WHITENESS
    default: break;
  }
  // The minterms the operation sets: index = P << 2 | S << 1 | D.
  int terms[8];
  int count = 0;
  for (int idx = 0; idx < 8; ++idx)
    if (rop3 >> idx & 1) terms[count++] = idx;
  auto eval = [&](std::uint64_t P, std::uint64_t S, std::uint64_t D) {
    std::uint64_t r = 0;
    for (int t = 0; t < count; ++t) {
      int idx = terms[t];
      r |= ((idx & 4) ? P : ~P) & ((idx & 2) ? S : ~S) & ((idx & 1) ? D : ~D);
    }
    return r;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t r = eval(p ? load8(p + i) : 0, s ? load8(s + i) : 0, load8(d + i));
    std::memcpy(d + i, &r, 8);
  }
  for (; i < n; ++i) d[i] = static_cast<BYTE>(eval(p ? p[i] : 0, s ? s[i] : 0, d[i]));
}

BYTE rop3_from_mix(MIX mix) {
  int r2 = static_cast<int>(mix & 0xFF);
  if (r2 < 1 || r2 > 16) r2 = 13;  // R2_COPYPEN
  int table = r2 - 1;              // bit (P << 1 | D) of the binary operation
  BYTE rop3 = 0;
  for (int idx = 0; idx < 8; ++idx) {
    int pd = (idx >> 2 & 1) << 1 | (idx & 1);
    if (table >> pd & 1) rop3 = static_cast<BYTE>(rop3 | 1 << idx);
  }
  return rop3;
}

BrushRows::BrushRows(BRUSHOBJ* pbo, POINTL* origin) {
  if (origin) org = *origin;
  if (!pbo) return;
  if (pbo->iSolidColor == BRUSHOBJ_PATTERN) {
    pattern = static_cast<SURFOBJ*>(pbo->pvRbrush);
    return;
  }
  solid[0] = static_cast<BYTE>(pbo->iSolidColor);
  solid[1] = static_cast<BYTE>(pbo->iSolidColor >> 8);
  solid[2] = static_cast<BYTE>(pbo->iSolidColor >> 16);
}

void BrushRows::fill(LONG x, LONG y, LONG n, BYTE* out) const {
  if (!pattern) {
    for (LONG i = 0; i < n; ++i) std::memcpy(out + 3 * i, solid, 3);
    return;
  }
  LONG pw = pattern->sizlBitmap.cx, ph = pattern->sizlBitmap.cy;
  LONG py = ((y - org.y) % ph + ph) % ph;
  for (LONG i = 0; i < n; ++i) {
    LONG px = ((x + i - org.x) % pw + pw) % pw;
    DWORD v = read_pixel(pattern, px, py);
    out[3 * i] = static_cast<BYTE>(v);
    out[3 * i + 1] = static_cast<BYTE>(v >> 8);
    out[3 * i + 2] = static_cast<BYTE>(v >> 16);
  }
}

void apply_rop(SURFOBJ* target, const RECTL& area, const CLIPOBJ* pco, BYTE rop3, const BrushRows* brush,
               const BYTE* source, const BYTE* coverage) {
  RECTL r;
  if (!clip_rect(target, pco, area, r)) return;
  const LONG w = area.right - area.left;
  const LONG n = r.right - r.left;
  const bool use_p = rop3_uses_pattern(rop3) && brush;
  std::vector<BYTE> prow(use_p ? 3 * n : 0), drow(3 * n), rrow(3 * n);
  for (LONG y = r.top; y < r.bottom; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y - area.top) * w + (r.left - area.left);
    const BYTE* cov = coverage ? coverage + offset : nullptr;
    if (cov && std::all_of(cov, cov + n, [](BYTE c) { return c == 0; })) continue;
    if (use_p) brush->fill(r.left, y, n, prow.data());
    read_rgb_run(target, r.left, y, n, drow.data());
    rrow = drow;
    rop3_run(rop3, use_p ? prow.data() : nullptr, source ? source + 3 * offset : nullptr, rrow.data(), rrow.size());
    if (cov) {
      for (LONG i = 0; i < n; ++i) {
        unsigned c = cov[i];
        if (c == 255) continue;
        for (int k = 0; k < 3; ++k) {
          int d = drow[3 * i + k], v = rrow[3 * i + k];
          rrow[3 * i + k] = static_cast<BYTE>(d + ((v - d) * static_cast<int>(c) + (v > d ? 127 : -127)) / 255);
        }
      }
    }
    write_rgb_run(target, r.left, y, n, rrow.data());
  }
}

}  // namespace orvena::gdi
