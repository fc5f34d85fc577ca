// Drawing dispatch: each call goes to the driver's hook when the DC's surface hooked it
// (EngAssociateSurface) and the driver lists the entry, else to the engine renderer
// with the same arguments; and the per-call objects (clip, translation, brush, lines).
#include "platform/gdi/dc-private.h"

namespace orvena::gdi {

namespace {

// Returns the driver entry only when the DC has a device, its surface handle maps to a Surface,
// and that surface's hook flags include flag. Otherwise it returns null. Whatever entry returns,
// null included, decides whether dispatch calls the driver or falls back to the engine.
template <typename Fn>
Fn hook_of(const DC& dc, FLONG flag, ULONG index) {
  if (!dc.device) return nullptr;
  Surface* surface = surface_from_handle(dc.device->hsurf);
  if (!surface || !(surface->hooks & flag)) return nullptr;
  return dc.device->driver->entry<Fn>(index);
}

// Forwards one argument pack to either the hook or the engine function. Both share the type Fn, so
// each Eng function must match its Drv signature exactly.
template <typename Fn, typename... Args>
BOOL dispatch(DC& dc, FLONG flag, ULONG index, Fn engine, Args... args) {
  if (Fn hook = hook_of<Fn>(dc, flag, index)) return hook(args...);
  return engine(args...);
}

}  // namespace

// Clipping is trivial, with bounds covering the whole target; a 2480 by 3508 target gives bounds
// {0, 0, 2480, 3508}. A null target leaves the bounds as the member initialisers set them. A
// trivial translation requests no colour mapping between source and target.
CallObjects::CallObjects(const SURFOBJ* target) {
  clip.iDComplexity = DC_TRIVIAL;
  clip.iFComplexity = DC_TRIVIAL;
  if (target) clip.rclBounds = RECTL{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy};
  xlate.flXlate = XO_TRIVIAL;
}

// Masks off the top byte so only the 24 RGB bits reach iSolidColor; for example, 0x01FF0000
// becomes 0xFF0000.
CallBrush::CallBrush(COLORREF colour) : BRUSHOBJ{colour & 0xFFFFFF, nullptr, 0} {}

// A pattern brush that has a pattern surface is passed as BRUSHOBJ_PATTERN, with the surface in
// pvRbrush. Any other brush, BS_NULL included, gives its masked colour, and a null brush gives
// colour 0.
CallBrush::CallBrush(const BrushObject* brush) : BRUSHOBJ{0, nullptr, 0} {
  if (brush && brush->style == BS_PATTERN && brush->pattern) {
    iSolidColor = BRUSHOBJ_PATTERN;
    pvRbrush = static_cast<SURFOBJ*>(brush->pattern);
  } else if (brush) {
    iSolidColor = brush->colour & 0xFFFFFF;
  }
}

// Wide or PS_GEOMETRIC pens become geometric lines with a float width, end cap and join taken from
// the style bits; all other pens are cosmetic and one pixel wide. Example: width 3 with PS_SOLID,
// PS_ENDCAP_FLAT and PS_JOIN_MITER gives LA_GEOMETRIC, width 3.0, ENDCAP_BUTT and JOIN_MITER.
LINEATTRS pen_attributes(const PenObject& pen) {
  LINEATTRS la{};
  if (pen.width > 1 || (pen.style & PS_TYPE_MASK) == PS_GEOMETRIC) {
    la.fl = LA_GEOMETRIC;
    // A geometric pen of width 0 is still drawn 1 wide.
    la.elWidth.e = static_cast<FLOATL>(std::max<LONG>(1, pen.width));
    UINT cap = pen.style & PS_ENDCAP_MASK, join = pen.style & PS_JOIN_MASK;
    // Any cap or join bits other than the ones tested fall through to round.
    la.iEndCap = cap == PS_ENDCAP_FLAT ? ENDCAP_BUTT : cap == PS_ENDCAP_SQUARE ? ENDCAP_SQUARE : ENDCAP_ROUND;
    la.iJoin = join == PS_JOIN_BEVEL ? JOIN_BEVEL : join == PS_JOIN_MITER ? JOIN_MITER : JOIN_ROUND;
    // A miter limit of 10 is set for every geometric pen, whatever its join.
    la.eMiterLimit = 10;
  } else {
    la.elWidth.l = 1;
  }
  // These style arrays are static because the returned LINEATTRS points at them after the function
  // exits. Dash is 18 on, 6 off; dot is 3 on, 3 off, in long units.
  static FLOAT_LONG dash[2] = {{.l = 18}, {.l = 6}};
  static FLOAT_LONG dot[2] = {{.l = 3}, {.l = 3}};
  // Only PS_DASH and PS_DOT are styled; every other style draws solid.
  switch (pen.style & PS_STYLE_MASK) {
    case PS_DASH: la.fl |= LA_STYLED, la.cstyle = 2, la.pstyle = dash; break;
    case PS_DOT: la.fl |= LA_STYLED, la.cstyle = 2, la.pstyle = dot; break;
    default: break;
  }
  // Geometric lines read their style entries as floats, so the long values are converted into a
  // separate static array; for example, 18 becomes 18.0.
  if ((la.fl & LA_STYLED) && (la.fl & LA_GEOMETRIC)) {
    static FLOAT_LONG geometric[2];
    geometric[0].e = static_cast<FLOATL>(la.pstyle[0].l), geometric[1].e = static_cast<FLOATL>(la.pstyle[1].l);
    la.pstyle = geometric;
  }
  return la;
}

// Each wrapper builds fresh CallObjects for the DC's current target and a zero brush origin on its
// own stack. Their addresses are valid only during the dispatched call.
BOOL call_bitblt(DC& dc, SURFOBJ* src, SURFOBJ* mask, RECTL* dest, POINTL* src_at, POINTL* mask_at, BRUSHOBJ* brush,
                 ROP4 rop4) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  POINTL origin{0, 0};
  return dispatch<PFN_DrvBitBlt>(dc, HOOK_BITBLT, INDEX_DrvBitBlt, EngBitBlt, target, src, mask, &o.clip, &o.xlate,
                                 dest, src_at, mask_at, brush, &origin, rop4);
}

BOOL call_copybits(DC& dc, SURFOBJ* src, RECTL* dest, POINTL* src_at) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  return dispatch<PFN_DrvCopyBits>(dc, HOOK_COPYBITS, INDEX_DrvCopyBits, EngCopyBits, target, src, &o.clip, &o.xlate,
                                   dest, src_at);
}

BOOL call_stretchblt(DC& dc, SURFOBJ* src, SURFOBJ* mask, RECTL* dest, RECTL* source, POINTL* mask_at, ULONG mode) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  POINTL origin{0, 0};
  // A null COLORADJUSTMENT is passed, so no colour adjustment is requested.
  return dispatch<PFN_DrvStretchBlt>(dc, HOOK_STRETCHBLT, INDEX_DrvStretchBlt, EngStretchBlt, target, src, mask,
                                     &o.clip, &o.xlate, static_cast<COLORADJUSTMENT*>(nullptr), &origin, dest, source,
                                     mask_at, mode);
}

BOOL call_stretchbltrop(DC& dc, SURFOBJ* src, RECTL* dest, RECTL* source, ULONG mode, BRUSHOBJ* brush, DWORD rop4) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  POINTL origin{0, 0};
  // Passes no mask surface and no mask point.
  return dispatch<PFN_DrvStretchBltROP>(dc, HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP, EngStretchBltROP, target, src,
                                        static_cast<SURFOBJ*>(nullptr), &o.clip, &o.xlate,
                                        static_cast<COLORADJUSTMENT*>(nullptr), &origin, dest, source,
                                        static_cast<POINTL*>(nullptr), mode, brush, rop4);
}

// Unlike the other wrappers, this one passes the caller's clip and builds no CallObjects.
BOOL call_textout(DC& dc, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
                  BRUSHOBJ* back, MIX mix) {
  SURFOBJ* target = dc.target();
  POINTL origin{0, 0};
  return dispatch<PFN_DrvTextOut>(dc, HOOK_TEXTOUT, INDEX_DrvTextOut, EngTextOut, target, str, font, clip, extra,
                                  opaque, fore, back, &origin, mix);
}

BOOL call_strokepath(DC& dc, Path& path, BRUSHOBJ* brush, LINEATTRS* la) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  Xform identity;
  POINTL origin{0, 0};
  // The path goes in as its PATHOBJ base with an identity Xform, so path points are device
  // coordinates. MIX 0x0D0D is R2_COPYPEN in both the foreground and background bytes.
  return dispatch<PFN_DrvStrokePath>(dc, HOOK_STROKEPATH, INDEX_DrvStrokePath, EngStrokePath, target,
                                     static_cast<PATHOBJ*>(&path), &o.clip, static_cast<XFORMOBJ*>(&identity), brush,
                                     &origin, la, MIX{0x0D0D});
}

BOOL call_fillpath(DC& dc, Path& path, BRUSHOBJ* brush, FLONG options) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  POINTL origin{0, 0};
  return dispatch<PFN_DrvFillPath>(dc, HOOK_FILLPATH, INDEX_DrvFillPath, EngFillPath, target,
                                   static_cast<PATHOBJ*>(&path), &o.clip, brush, &origin, MIX{0x0D0D}, options);
}

BOOL call_strokeandfillpath(DC& dc, Path& path, BRUSHOBJ* stroke, LINEATTRS* la, BRUSHOBJ* fill, FLONG options) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  Xform identity;
  POINTL origin{0, 0};
  return dispatch<PFN_DrvStrokeAndFillPath>(dc, HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath,
                                            EngStrokeAndFillPath, target, static_cast<PATHOBJ*>(&path), &o.clip,
                                            static_cast<XFORMOBJ*>(&identity), stroke, la, fill, &origin, MIX{0x0D0D},
                                            options);
}

BOOL call_lineto(DC& dc, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  // The bounds include both end points, hence the +1 on the far edges: a line from (5,9) to (2,3)
  // gives {2, 3, 6, 10}.
  RECTL bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
  return dispatch<PFN_DrvLineTo>(dc, HOOK_LINETO, INDEX_DrvLineTo, EngLineTo, target, &o.clip, brush, x1, y1, x2, y2,
                                 &bounds, MIX{0x0D0D});
}

BOOL call_alphablend(DC& dc, SURFOBJ* src, RECTL* dest, RECTL* source, BLENDOBJ* blend) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  return dispatch<PFN_DrvAlphaBlend>(dc, HOOK_ALPHABLEND, INDEX_DrvAlphaBlend, EngAlphaBlend, target, src, &o.clip,
                                     &o.xlate, dest, source, blend);
}

BOOL call_gradientfill(DC& dc, TRIVERTEX* vertices, ULONG count, PVOID mesh, ULONG mesh_count, ULONG mode) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  // The gradient extents are the whole-target bounds from CallObjects, and the dither origin is
  // 0,0.
  RECTL extents = o.clip.rclBounds;
  POINTL dither{0, 0};
  return dispatch<PFN_DrvGradientFill>(dc, HOOK_GRADIENTFILL, INDEX_DrvGradientFill, EngGradientFill, target, &o.clip,
                                       &o.xlate, vertices, count, mesh, mesh_count, &extents, &dither, mode);
}

BOOL call_transparentblt(DC& dc, SURFOBJ* src, RECTL* dest, RECTL* source, ULONG colour) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  // The trailing 0 fills the reserved argument.
  return dispatch<PFN_DrvTransparentBlt>(dc, HOOK_TRANSPARENTBLT, INDEX_DrvTransparentBlt, EngTransparentBlt, target,
                                         src, &o.clip, &o.xlate, dest, source, colour, ULONG{0});
}

BOOL call_plgblt(DC& dc, SURFOBJ* src, SURFOBJ* mask, POINTFIX* points, RECTL* source, POINTL* mask_at) {
  SURFOBJ* target = dc.target();
  CallObjects o(target);
  POINTL origin{0, 0};
  // Asks for COLORONCOLOR stretching.
  return dispatch<PFN_DrvPlgBlt>(dc, HOOK_PLGBLT, INDEX_DrvPlgBlt, EngPlgBlt, target, src, mask, &o.clip, &o.xlate,
                                 static_cast<COLORADJUSTMENT*>(nullptr), &origin, points, source, mask_at,
                                 ULONG{COLORONCOLOR});
}

}  // namespace orvena::gdi
