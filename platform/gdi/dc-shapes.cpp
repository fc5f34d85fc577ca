// Shapes, lines and paths on a DC. Solid fills of axis-aligned rectangles go out as a
// pattern copy (BitBlt, ROP4 0xF0F0); other shapes and outlines as paths (fill, stroke,
// or both); one-pixel cosmetic lines as LineTo. Between BeginPath and EndPath the
// same calls build the DC's path instead of drawing.
#include <array>
#include <cmath>

#include <utility>

#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"

using namespace orvena::gdi;

namespace {

// Control points placed at this fraction of the radius from each end let one cubic Bezier
// approximate a quarter ellipse.
constexpr double kKappa = 0.5522847498;  // Bezier control distance of a quarter ellipse

// Path coordinates are in sixteenths of a pixel, rounded to the nearest, so 2.5 becomes 40.
POINTFIX fix(double x, double y) {
  return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))};
}

void add_line(Figure& f, double x, double y) {
  f.points.push_back(fix(x, y));
  f.kinds.push_back(0);
}

// Each curve adds two control points and its end point, all of kind 1. The curve starts from the
// previous point.
void add_curve(Figure& f, double x1, double y1, double x2, double y2, double x3, double y3) {
  for (POINTFIX p : {fix(x1, y1), fix(x2, y2), fix(x3, y3)}) {
    f.points.push_back(p);
    f.kinds.push_back(1);
  }
}

// Adds one straight-line point per vertex. closed decides whether the last point joins back to the
// first.
Figure polygon_figure(const POINT* pts, int n, bool closed) {
  Figure f;
  for (int i = 0; i < n; ++i) add_line(f, pts[i].x, pts[i].y);
  f.closed = closed;
  return f;
}

// A rounded rectangle with corner ellipses of rx, ry (0: sharp corners) inside l, t, r, b.
Figure round_figure(double l, double t, double r, double b, double rx, double ry) {
  Figure f;
  // Radii are clamped to half the box, so oversized corners meet in the middle. With rx = ry = 0
  // the curves collapse onto the corners and the figure is a plain rectangle.
  rx = std::min(rx, (r - l) / 2), ry = std::min(ry, (b - t) / 2);
  const double kx = rx * kKappa, ky = ry * kKappa;
  // The figure starts on the top edge just after the top-left corner and runs clockwise, with one
  // curve per corner between edges.
  add_line(f, l + rx, t);
  add_line(f, r - rx, t);
  add_curve(f, r - rx + kx, t, r, t + ry - ky, r, t + ry);
  add_line(f, r, b - ry);
  add_curve(f, r, b - ry + ky, r - rx + kx, b, r - rx, b);
  add_line(f, l + rx, b);
  add_curve(f, l + rx - kx, b, l, b - ry + ky, l, b - ry);
  add_line(f, l, t + ry);
  add_curve(f, l, t + ry - ky, l + rx - kx, t, l + rx, t);
  f.closed = true;
  return f;
}

// Fills and outlines a closed path with the DC's brush and pen.
BOOL draw_closed(DC& dc, Path& path) {
  // A fill needs a brush that is not BS_NULL, and a stroke needs a pen that is not PS_NULL. With
  // neither, nothing is drawn and the call still succeeds.
  const bool fill = dc.brush && dc.brush->style != BS_NULL;
  const bool stroke = dc.pen && !dc.pen->invisible();
  const FLONG mode = dc.fill_mode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
  CallBrush brush(dc.brush), pen(dc.pen ? dc.pen->colour : 0);
  LINEATTRS la = dc.pen ? pen_attributes(*dc.pen) : LINEATTRS{};
  if (fill && stroke) return call_strokeandfillpath(dc, path, &pen, &la, &brush, mode);
  if (fill) return call_fillpath(dc, path, &brush, mode);
  if (stroke) return call_strokepath(dc, path, &pen, &la);
  return TRUE;
}

// A shape: added to the open path, or drawn.
BOOL shape(HDC hdc, Figure figure) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  // While a path is open, the figure is only recorded and nothing is drawn.
  if (dc->path_open) {
    dc->path.figures.push_back(std::move(figure));
    return TRUE;
  }
  Path path;
  path.figures.push_back(std::move(figure));
  return draw_closed(*dc, path);
}

BOOL line_segment(DC& dc, POINT from, POINT to) {
  // A missing or null-style pen draws nothing but still reports success.
  if (!dc.pen || dc.pen->invisible()) return TRUE;
  CallBrush pen(dc.pen->colour);
  // Thin solid pens go out as LineTo. Wider or styled pens are stroked as a two-point open path so
  // their width and style apply.
  if (dc.pen->cosmetic_pixel()) return call_lineto(dc, &pen, from.x, from.y, to.x, to.y);
  Path path;
  path.figures.push_back(polygon_figure(std::array<POINT, 2>{from, to}.data(), 2, false));
  LINEATTRS la = pen_attributes(*dc.pen);
  return call_strokepath(dc, path, &pen, &la);
}

BOOL use_path(HDC hdc, int what) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  // Needs a finished path: it fails while BeginPath is still open or when the path has no figures.
  if (dc->path_open || dc->path.figures.empty()) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  // The path is consumed, leaving the DC with an empty path. A second FillPath therefore fails
  // until a new path is built.
  Path path = std::move(dc->path);
  dc->path = Path{};
  const FLONG mode = dc->fill_mode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE;
  CallBrush brush(dc->brush), pen(dc->pen ? dc->pen->colour : 0);
  LINEATTRS la = dc->pen ? pen_attributes(*dc->pen) : LINEATTRS{};
  // what is 0 for fill, 1 for stroke, and any other value for both.
  if (what == 0) return call_fillpath(*dc, path, &brush, mode);
  if (what == 1) return call_strokepath(*dc, path, &pen, &la);
  return call_strokeandfillpath(*dc, path, &pen, &la, &brush, mode);
}

}  // namespace

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  DC* dc = dc_from(hDC);
  auto* brush = object_as<BrushObject>(reinterpret_cast<HGDIOBJ>(hbr), OBJ_BRUSH);
  // The brush comes from the argument, not from the DC, and must be a valid brush handle.
  if (!dc || !brush || !lprc) return FALSE;
  // A BS_NULL brush, or an empty or inverted rectangle, is a successful no-op.
  if (brush->style == BS_NULL || lprc->right <= lprc->left || lprc->bottom <= lprc->top) return TRUE;
  RECTL area{lprc->left, lprc->top, lprc->right, lprc->bottom};
  CallBrush call(brush);
  // 0xF0F0 paints the rectangle from the brush alone, with no source.
  return call_bitblt(*dc, nullptr, nullptr, &area, nullptr, nullptr, &call, 0xF0F0);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  const BYTE rop3 = static_cast<BYTE>(rop >> 16);
  if (rop3_uses_source(rop3)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Negative extents are normalised, so x=10 with w=-4 covers 6 to 10.
  RECTL area{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
  if (area.left == area.right || area.top == area.bottom) return TRUE;
  // A pattern ROP with a BS_NULL brush has nothing to paint, so it succeeds without drawing.
  if (rop3_uses_pattern(rop3) && dc->brush->style == BS_NULL) return TRUE;
  CallBrush brush(dc->brush);
  return call_bitblt(*dc, nullptr, nullptr, &area, nullptr, nullptr, &brush, static_cast<ROP4>(rop3 | rop3 << 8));
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // In path mode the full left..right box is recorded, without the one-pixel shrink used when
  // drawing.
  if (dc->path_open) return shape(hdc, round_figure(left, top, right, bottom, 0, 0));
  const bool stroke = dc->pen && !dc->pen->invisible();
  // Without a pen the filled area loses its right column and bottom row, as in GDI.
  RECTL inside = stroke ? RECTL{left + 1, top + 1, right - 1, bottom - 1} : RECTL{left, top, right - 1, bottom - 1};
  if (dc->brush->style != BS_NULL && inside.right > inside.left && inside.bottom > inside.top) {
    CallBrush brush(dc->brush);
    if (!call_bitblt(*dc, nullptr, nullptr, &inside, nullptr, nullptr, &brush, 0xF0F0)) return FALSE;
  }
  if (!stroke) return TRUE;
  Path outline;
  // The outline runs through the last pixel inside the exclusive right and bottom edges.
  outline.figures.push_back(round_figure(left, top, right - 1, bottom - 1, 0, 0));
  CallBrush pen(dc->pen->colour);
  LINEATTRS la = pen_attributes(*dc->pen);
  return call_strokepath(*dc, outline, &pen, &la);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  // width and height are the diameters of the corner ellipses and are halved into radii. The box
  // shrinks by one at the right and bottom, as for Rectangle's outline.
  return shape(hdc, round_figure(std::min(left, right), std::min(top, bottom), std::max(left, right) - 1,
                                 std::max(top, bottom) - 1, width / 2.0, height / 2.0));
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  double l = std::min(left, right), t = std::min(top, bottom), r = std::max(left, right) - 1,
         b = std::max(top, bottom) - 1;
  // Radii of half the box make the straight edges zero length, leaving four quarter-ellipse
  // curves.
  return shape(hdc, round_figure(l, t, r, b, (r - l) / 2, (b - t) / 2));
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  if (!apt || cpt < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return shape(hdc, polygon_figure(apt, cpt, true));
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  if (!apt || cpt < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dc->path_open) {
    dc->path.figures.push_back(polygon_figure(apt, cpt, false));
    return TRUE;
  }
  // Wide or styled pens stroke the whole polyline as one open figure, so joins apply at the
  // vertices. Thin solid pens and invisible pens go segment by segment.
  if (dc->pen && !dc->pen->invisible() && !dc->pen->cosmetic_pixel()) {
    Path path;
    path.figures.push_back(polygon_figure(apt, cpt, false));
    CallBrush pen(dc->pen->colour);
    LINEATTRS la = pen_attributes(*dc->pen);
    return call_strokepath(*dc, path, &pen, &la);
  }
  // Stops at the first segment that fails. Polyline never moves the current position.
  for (int i = 1; i < cpt; ++i)
    if (!line_segment(*dc, apt[i - 1], apt[i])) return FALSE;
  return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->position;
  dc->position = POINT{x, y};
  // In a path, MoveToEx starts a new figure holding just this point, which a following LineTo
  // extends.
  if (dc->path_open) {
    Figure f;
    add_line(f, x, y);
    dc->path.figures.push_back(std::move(f));
  }
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  // The position moves to the end point whether the line is drawn or recorded.
  POINT from = std::exchange(dc->position, POINT{x, y});
  if (dc->path_open) {
    // With no figure yet, or after CloseFigure, a new figure starts at the previous position so
    // the segment has its start point.
    if (dc->path.figures.empty() || dc->path.figures.back().closed) {
      Figure f;
      add_line(f, from.x, from.y);
      dc->path.figures.push_back(std::move(f));
    }
    add_line(dc->path.figures.back(), x, y);
    return TRUE;
  }
  return line_segment(*dc, from, POINT{x, y});
}

BOOL BeginPath(HDC hdc) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  dc->path = Path{};
  dc->path_open = true;
  return TRUE;
}

BOOL EndPath(HDC hdc) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  if (!dc->path_open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  // The figures stay in the DC for FillPath, StrokePath or StrokeAndFillPath.
  dc->path_open = false;
  return TRUE;
}

BOOL AbortPath(HDC hdc) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  // Discards the path and leaves path mode, whether or not a path was open.
  dc->path = Path{};
  dc->path_open = false;
  return TRUE;
}

BOOL CloseFigure(HDC hdc) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  if (!dc->path_open || dc->path.figures.empty()) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  // Marks only the last figure closed, and the next LineTo starts a new figure.
  dc->path.figures.back().closed = true;
  return TRUE;
}

BOOL FillPath(HDC hdc) { return use_path(hdc, 0); }
BOOL StrokePath(HDC hdc) { return use_path(hdc, 1); }
BOOL StrokeAndFillPath(HDC hdc) { return use_path(hdc, 2); }

COLORREF GetPixel(HDC hdc, int x, int y) {
  DC* dc = dc_from(hdc);
  SURFOBJ* s = dc ? dc->target() : nullptr;
  // A point outside the target surface, or a DC with no target, gives CLR_INVALID.
  if (!s || x < 0 || y < 0 || x >= s->sizlBitmap.cx || y >= s->sizlBitmap.cy) return CLR_INVALID;
  return read_pixel(s, x, y) & 0xFFFFFF;
}
