// EngGradientFill: horizontal and vertical rectangle gradients and Gouraud-shaded
// triangles, colours interpolated at pixel centres (16-bit vertex colours).
#include <algorithm>
#include <cmath>

#include "platform/gdi/engine-private.h"

using namespace orvena::gdi;

namespace {

// 16-bit vertex colours keep their high byte.
BYTE lerp(COLOR16 a, COLOR16 b, double t) {
  // (b - a) is computed as int, so descending ramps work too. Dividing by 256 keeps the high byte,
  // rounded: a = 0, b = 0xFF00 and t = 0.5 give 32640 / 256 = 127.5, which rounds to 128. The min
  // caps values near 0xFFFF, which would otherwise round to 256.
  return static_cast<BYTE>(std::min(255L, std::lround((a + (b - a) * t) / 256.0)));
}

void paint(SURFOBJ* pso, CLIPOBJ* pco, const RECTL& area, const std::vector<BYTE>& image,
           const std::vector<BYTE>& cov) {
  apply_rop(pso, area, pco, 0xCC, nullptr, image.data(), cov.data());
}

void fill_rect(SURFOBJ* pso, CLIPOBJ* pco, const TRIVERTEX& a, const TRIVERTEX& b, bool vertical) {
  // The corners are sorted, so the two vertices may come in any order. A rectangle of zero width
  // or height draws nothing.
  RECTL area{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return;
  // from is the vertex with the smaller coordinate along the gradient's axis. Its colour therefore
  // appears at the left or top edge, whichever of the two vertices it is.
  const TRIVERTEX& from = (vertical ? a.y <= b.y : a.x <= b.x) ? a : b;
  const TRIVERTEX& to = &from == &a ? b : a;
  std::vector<BYTE> image(3 * static_cast<std::size_t>(w) * h), cov(static_cast<std::size_t>(w) * h, 255);
  const LONG span = vertical ? h : w;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      // t runs from 0 at the first column or row to (span - 1) / span at the last one; w = 4 gives
      // 0, 0.25, 0.5 and 0.75.
      double t = static_cast<double>(vertical ? y : x) / span;
      BYTE* p = &image[3 * (static_cast<std::size_t>(y) * w + x)];
      p[0] = lerp(from.Red, to.Red, t);
      p[1] = lerp(from.Green, to.Green, t);
      p[2] = lerp(from.Blue, to.Blue, t);
    }
  paint(pso, pco, area, image, cov);
}

void fill_triangle(SURFOBJ* pso, CLIPOBJ* pco, const TRIVERTEX& a, const TRIVERTEX& b, const TRIVERTEX& c) {
  RECTL area{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
             std::max({a.y, b.y, c.y})};
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  // det is twice the triangle's signed area. It is zero for collinear vertices, which draw
  // nothing. Dividing by it makes the weights below independent of the vertices' winding order.
  const double det = static_cast<double>(b.y - c.y) * (a.x - c.x) + static_cast<double>(c.x - b.x) * (a.y - c.y);
  if (w <= 0 || h <= 0 || det == 0) return;
  std::vector<BYTE> image(3 * static_cast<std::size_t>(w) * h), cov(static_cast<std::size_t>(w) * h, 0);
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      double px = area.left + x + 0.5, py = area.top + y + 0.5;
      // l1, l2 and l3 are the barycentric weights of the pixel centre and always sum to 1. All
      // three are non-negative only inside the triangle or on an edge, so pixels whose centres lie
      // on an edge are drawn.
      double l1 = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / det;
      double l2 = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / det;
      double l3 = 1 - l1 - l2;
      if (l1 < 0 || l2 < 0 || l3 < 0) continue;
      std::size_t i = static_cast<std::size_t>(y) * w + x;
      cov[i] = 255;
      auto mix = [&](COLOR16 ca, COLOR16 cb, COLOR16 cc) {
        // The weighted 16-bit colours are divided by 256 to give 8 bits. The clamp bounds rounding
        // that would otherwise fall just outside 0..255.
        return static_cast<BYTE>(std::clamp(std::lround((l1 * ca + l2 * cb + l3 * cc) / 256.0), 0L, 255L));
      };
      image[3 * i] = mix(a.Red, b.Red, c.Red);
      image[3 * i + 1] = mix(a.Green, b.Green, c.Green);
      image[3 * i + 2] = mix(a.Blue, b.Blue, c.Blue);
    }
  paint(pso, pco, area, image, cov);
}

}  // namespace

BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL*, POINTL*, ULONG ulMode) {
  if (!psoDest || !pVertex || !pMesh || bytes_per_pixel(psoDest) == 0) return FALSE;
  if (ulMode == GRADIENT_FILL_TRIANGLE) {
    auto* mesh = static_cast<GRADIENT_TRIANGLE*>(pMesh);
    for (ULONG i = 0; i < nMesh; ++i) {
      // The indices are checked triangle by triangle. A bad index returns FALSE after the earlier
      // triangles have already been painted.
      if (mesh[i].Vertex1 >= nVertex || mesh[i].Vertex2 >= nVertex || mesh[i].Vertex3 >= nVertex) return FALSE;
      fill_triangle(psoDest, pco, pVertex[mesh[i].Vertex1], pVertex[mesh[i].Vertex2], pVertex[mesh[i].Vertex3]);
    }
    return TRUE;
  }
  // Every mode other than triangles and the two rectangle modes is rejected.
  if (ulMode != GRADIENT_FILL_RECT_H && ulMode != GRADIENT_FILL_RECT_V) return FALSE;
  auto* mesh = static_cast<GRADIENT_RECT*>(pMesh);
  for (ULONG i = 0; i < nMesh; ++i) {
    if (mesh[i].UpperLeft >= nVertex || mesh[i].LowerRight >= nVertex) return FALSE;
    fill_rect(psoDest, pco, pVertex[mesh[i].UpperLeft], pVertex[mesh[i].LowerRight], ulMode == GRADIENT_FILL_RECT_V);
  }
  return TRUE;
}
