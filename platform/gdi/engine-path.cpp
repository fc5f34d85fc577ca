// Path renderers: EngFillPath (alternate and winding), EngStrokePath, EngStrokeAndFillPath
// rasterised aliased by Cairo into a coverage mask, EngLineTo (Bresenham, last pixel
// excluded, as GDI draws cosmetic lines), and the PATHOBJ enumeration.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gdi/engine-private.h"

namespace orvena::gdi {

namespace {

// Builds the path in Cairo, shifted to the area and by `half` (0.5 centres strokes on pixels).
void trace_path(cairo_t* cr, const Path& path, const RECTL& area, double half) {
  // FIX values are 28.4 fixed point, so dividing by 16 gives pixels. Subtracting the area's corner
  // moves the origin to the mask's top-left. For example, 0x38 with area.left = 2 gives 3.5 - 2 =
  // 1.5, or 2.0 with the stroke offset.
  auto x = [&](FIX v) { return v / 16.0 - area.left + half; };
  auto y = [&](FIX v) { return v / 16.0 - area.top + half; };
  for (const Figure& f : path.figures) {
    if (f.points.empty()) continue;
    cairo_move_to(cr, x(f.points[0].x), y(f.points[0].y));
    for (std::size_t i = 1; i < f.points.size(); ++i) {
      // A control point starts a cubic Bezier through it and the next two points. With fewer than
      // three points left, it is drawn as a straight line instead.
      if (f.kinds[i] == 1 && i + 2 < f.points.size()) {
        cairo_curve_to(cr, x(f.points[i].x), y(f.points[i].y), x(f.points[i + 1].x), y(f.points[i + 1].y),
                       x(f.points[i + 2].x), y(f.points[i + 2].y));
        i += 2;
      } else {
        cairo_line_to(cr, x(f.points[i].x), y(f.points[i].y));
      }
    }
    // Closing adds the segment back to the first point, so a stroke joins there instead of ending
    // with two caps.
    if (f.closed) cairo_close_path(cr);
  }
}

template <typename Draw>
std::vector<BYTE> rasterise(const RECTL& area, Draw draw) {
  // The mask covers only the given area, so callers pass the clipped rectangle, which keeps the
  // Cairo surface no larger than what is visible.
  const int w = area.right - area.left, h = area.bottom - area.top;
  std::vector<BYTE> cov(static_cast<std::size_t>(w) * h, 0);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  // If the surface cannot be created, the all-zero mask is returned and nothing gets painted.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return cov;
  }
  cairo_t* cr = cairo_create(surface);
  // With antialiasing off, each mask byte is either fully covered or empty, giving aliased edges.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // A8 rows are padded to the stride, so each row is copied on its own into the tightly packed
  // w-wide mask.
  for (int yy = 0; yy < h; ++yy) std::memcpy(&cov[static_cast<std::size_t>(yy) * w], data + yy * stride, w);
  cairo_surface_destroy(surface);
  return cov;
}

}  // namespace

// The cast assumes the PATHOBJ is the base of an engine Path.
Path* path_from(PATHOBJ* ppo) { return static_cast<Path*>(ppo); }

RECTL path_bounds(const Path& path, LONG margin) {
  LONG l = 0, t = 0, r = 0, b = 0;
  bool first = true;
  for (const Figure& f : path.figures)
    for (const POINTFIX& p : f.points) {
      // >> 4 floors and (v + 15) >> 4 rounds up to the next pixel: x = 0x25 (2.3125 px) gives x0 =
      // 2 and x1 = 3.
      LONG x0 = p.x >> 4, y0 = p.y >> 4, x1 = (p.x + 15) >> 4, y1 = (p.y + 15) >> 4;
      if (first) {
        l = x0, t = y0, r = x1, b = y1;
        first = false;
      }
      l = std::min(l, x0), t = std::min(t, y0), r = std::max(r, x1), b = std::max(b, y1);
    }
  // The extra 1 keeps the pixel touched by a point on the right or bottom edge. A path with no
  // points gives {-margin, -margin, margin + 1, margin + 1}.
  return RECTL{l - margin, t - margin, r + margin + 1, b + margin + 1};
}

std::vector<BYTE> path_fill_mask(const Path& path, const RECTL& area, bool winding) {
  return rasterise(area, [&](cairo_t* cr) {
    // FP_WINDINGMODE selects the nonzero winding rule. Otherwise the alternate rule is used, which
    // is Cairo's even-odd.
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    trace_path(cr, path, area, 0.0);
    cairo_fill(cr);
  });
}

std::vector<BYTE> path_stroke_mask(const Path& path, const RECTL& area, const LINEATTRS* la) {
  return rasterise(area, [&](cairo_t* cr) {
    double width = 1.0;
    // Only geometric lines use elWidth, and they are at least 1 pixel wide. Cosmetic lines are
    // always 1 pixel.
    if (la && (la->fl & LA_GEOMETRIC)) width = std::max<double>(1.0, la->elWidth.e);
    cairo_set_line_width(cr, width);
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
    if (la && (la->fl & LA_GEOMETRIC)) {
      cap = la->iEndCap == ENDCAP_ROUND    ? CAIRO_LINE_CAP_ROUND
            : la->iEndCap == ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                           : CAIRO_LINE_CAP_BUTT;
      join = la->iJoin == JOIN_ROUND   ? CAIRO_LINE_JOIN_ROUND
             : la->iJoin == JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                       : CAIRO_LINE_JOIN_MITER;
      // When eMiterLimit is 1 or less, Cairo's default miter limit stays in effect.
      if (la->eMiterLimit > 1) cairo_set_miter_limit(cr, la->eMiterLimit);
    } else {
      cap = CAIRO_LINE_CAP_SQUARE;  // a cosmetic pen covers every pixel it passes, ends included
    }
    cairo_set_line_cap(cr, cap);
    cairo_set_line_join(cr, join);
    // Style entries become dash lengths: floats for geometric lines and integers for cosmetic
    // ones. The dash pattern starts at offset 0 on every call.
    if (la && (la->fl & LA_STYLED) && la->cstyle && la->pstyle) {
      std::vector<double> dashes;
      for (ULONG i = 0; i < la->cstyle; ++i)
        dashes.push_back((la->fl & LA_GEOMETRIC) ? la->pstyle[i].e : static_cast<double>(la->pstyle[i].l));
      cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    }
    // The half-pixel shift puts a 1-pixel line along an integer coordinate onto one pixel row
    // instead of straddling two.
    trace_path(cr, path, area, 0.5);
    cairo_stroke(cr);
  });
}

}  // namespace orvena::gdi

using namespace orvena::gdi;

namespace {

BOOL fill_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) {
  if (!pso || !ppo || !pbo || bytes_per_pixel(pso) == 0) return FALSE;
  const Path& path = *path_from(ppo);
  RECTL area = path_bounds(path, 0), clipped;
  // When nothing is visible after clipping, the fill still counts as a success.
  if (!clip_rect(pso, pco, area, clipped)) return TRUE;
  // The mask is built over the clipped rectangle, and that same rectangle goes to apply_rop, so
  // mask and target indexes line up.
  std::vector<BYTE> cov = path_fill_mask(path, clipped, fl & FP_WINDINGMODE);
  BrushRows brush(pbo, org);
  apply_rop(pso, clipped, pco, rop3_from_mix(mix), &brush, nullptr, cov.data());
  return TRUE;
}

BOOL stroke_path(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, LINEATTRS* la, MIX mix) {
  if (!pso || !ppo || !pbo || bytes_per_pixel(pso) == 0) return FALSE;
  const Path& path = *path_from(ppo);
  LONG margin = 2;
  // Room for round or square caps and miter joins beyond the path's points. A width of 3 gives a
  // margin of 2 + 6 = 8 pixels.
  if (la && (la->fl & LA_GEOMETRIC)) margin += static_cast<LONG>(std::ceil(la->elWidth.e * 2));
  RECTL area = path_bounds(path, margin), clipped;
  if (!clip_rect(pso, pco, area, clipped)) return TRUE;
  std::vector<BYTE> cov = path_stroke_mask(path, clipped, la);
  BrushRows brush(pbo, org);
  apply_rop(pso, clipped, pco, rop3_from_mix(mix), &brush, nullptr, cov.data());
  return TRUE;
}

}  // namespace

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  return fill_path(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  return stroke_path(pso, ppo, pco, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ*, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  // The fill runs first, so the stroke paints over the fill's edge. A failed fill skips the
  // stroke.
  if (!fill_path(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions)) return FALSE;
  return stroke_path(pso, ppo, pco, pboStroke, pptlBrushOrg, plineattrs, mixFill);
}

BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX mix) {
  if (!pso || !pbo || bytes_per_pixel(pso) == 0) return FALSE;
  // The endpoints are inclusive, so the area is one pixel wider and taller than their difference.
  // clipped is only used to test whether anything is visible.
  RECTL area{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1}, clipped;
  if (!clip_rect(pso, pco, area, clipped)) return TRUE;
  const LONG w = area.right - area.left;
  std::vector<BYTE> cov(static_cast<std::size_t>(w) * (area.bottom - area.top), 0);
  // dy is kept negative, so err = dx + dy measures how far the drawn pixel is from the ideal line
  // in both directions at once.
  LONG dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  LONG err = dx + dy, x = x1, y = y1;
  while (x != x2 || y != y2) {  // the last point is not drawn
    cov[static_cast<std::size_t>(y - area.top) * w + (x - area.left)] = 255;
    // Trace for (0,0) to (3,1): dx = 3, dy = -1, err = 2. It plots (0,0) and steps x; plots (1,0)
    // and steps both; plots (2,1) and steps x. It then reaches (3,1) and stops. Equal endpoints
    // plot nothing.
    LONG e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
  // The coverage covers the whole area; apply_rop clips it.
  BrushRows brush(pbo, nullptr);
  apply_rop(pso, area, pco, rop3_from_mix(mix), &brush, nullptr, cov.data());
  return TRUE;
}

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  // Rewinds the enumeration only; the figures themselves are untouched.
  if (ppo) path_from(ppo)->cursor = 0;
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  if (!ppo || !ppd) return FALSE;
  Path& path = *path_from(ppo);
  *ppd = PATHDATA{};
  if (path.cursor >= path.figures.size()) return FALSE;
  const Figure& f = path.figures[path.cursor++];
  // The points are copied into the Path, so pptfx stays valid after the return until the next
  // PATHOBJ_bEnum on this path.
  path.enum_points = f.points;
  // Each figure is reported whole as one subpath, with the begin and end flags together.
  ppd->flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
  if (std::find(f.kinds.begin(), f.kinds.end(), 1) != f.kinds.end()) ppd->flags |= PD_BEZIERS;
  ppd->count = static_cast<ULONG>(path.enum_points.size());
  ppd->pptfx = path.enum_points.data();
  // TRUE means more figures follow. The last figure comes back with FALSE, so callers must still
  // use the data of a FALSE return whenever its count is non-zero.
  return path.cursor < path.figures.size();
}
