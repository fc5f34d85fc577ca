// EngTextOut (opaque rectangle, glyphs in the foreground brush, aliased or antialiased
// by the font's quality, underline and strike-out) and the font services drivers call:
// FONTOBJ_pifi, FONTOBJ_pxoGetXform, XFORMOBJ_iGetXform.
#include <algorithm>

#include "platform/gdi/engine-private.h"
#include "platform/gdi/font-face.h"

using namespace orvena::gdi;

namespace {

// Draws a string's glyphs onto a surface and gives drivers the font's metrics and transform.
// EngTextOut fills the opaque rectangle first. It then turns each glyph into a coverage image and
// merges them into one mask over their union. That mask is painted with the foreground brush in a
// single apply_rop, followed by the extra rectangles. FONTOBJs are used only when they carry
// kFontMark.
Font* font_from(FONTOBJ* pfo) {
  auto* font = static_cast<Font*>(pfo);
  return font && font->mark == kFontMark ? font : nullptr;
}

struct GlyphImage {
  LONG left, top, width, rows;
  std::vector<BYTE> coverage;
};

// Renders the glyphs of the string into images placed in device coordinates.
std::vector<GlyphImage> render_glyphs(Font& font, const STROBJ& str) {
  std::vector<GlyphImage> images;
  std::lock_guard guard(font_lock());
  FT_Face face = font.face->face;
  // The face is shared by fonts of every size, so the size is set on each call and the lock is
  // held for the whole loop.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.em_pixels));
  const FT_Int32 load = FT_LOAD_RENDER | (font.antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
  for (ULONG i = 0; i < str.cGlyphs; ++i) {
    if (FT_Load_Glyph(face, str.pgp[i].hg, load) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    // A glyph that fails to load is skipped. Its image top lies bitmap_top above the origin's y.
    GlyphImage g{str.pgp[i].ptl.x + face->glyph->bitmap_left,
                 str.pgp[i].ptl.y - face->glyph->bitmap_top,
                 static_cast<LONG>(bm.width),
                 static_cast<LONG>(bm.rows),
                 {}};
    g.coverage.assign(static_cast<std::size_t>(g.width) * g.rows, 0);
    for (LONG y = 0; y < g.rows; ++y) {
      const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
      // Mono bitmaps expand to 0 or 255, so both render modes give the same coverage form.
      for (LONG x = 0; x < g.width; ++x)
        g.coverage[static_cast<std::size_t>(y) * g.width + x] =
            bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : row[x];
    }
    images.push_back(std::move(g));
  }
  return images;
}

}  // namespace

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  if (!pso || !pstro || bytes_per_pixel(pso) == 0) return FALSE;
  if (prclOpaque && pboOpaque) {
    BrushRows opaque(pboOpaque, pptlOrg);
    apply_rop(pso, *prclOpaque, pco, 0xF0, &opaque, nullptr, nullptr);
  }
  Font* font = font_from(pfo);
  // Without a brush or glyph positions the call still succeeds if a font was given. With no font
  // it succeeds only when there are no glyphs.
  if (!font || !pboFore || !pstro->pgp) return font || !pstro->cGlyphs ? TRUE : FALSE;
  std::vector<GlyphImage> glyphs = render_glyphs(*font, *pstro);
  BrushRows fore(pboFore, pptlOrg);
  const BYTE rop3 = rop3_from_mix(mix);
  if (!glyphs.empty()) {
    RECTL area{glyphs[0].left, glyphs[0].top, glyphs[0].left, glyphs[0].top};
    for (const GlyphImage& g : glyphs) {
      area.left = std::min(area.left, g.left), area.top = std::min(area.top, g.top);
      area.right = std::max(area.right, g.left + g.width), area.bottom = std::max(area.bottom, g.top + g.rows);
    }
    const LONG w = area.right - area.left, h = area.bottom - area.top;
    if (w > 0 && h > 0) {
      std::vector<BYTE> cov(static_cast<std::size_t>(w) * h, 0);
      for (const GlyphImage& g : glyphs)
        for (LONG y = 0; y < g.rows; ++y)
          for (LONG x = 0; x < g.width; ++x) {
            BYTE& c = cov[static_cast<std::size_t>(g.top - area.top + y) * w + (g.left - area.left + x)];
            // Overlaps keep the higher coverage rather than adding, so shared edge pixels never
            // pass full.
            c = std::max(c, g.coverage[static_cast<std::size_t>(y) * g.width + x]);
          }
      apply_rop(pso, area, pco, rop3, &fore, nullptr, cov.data());
    }
  }
  // Underline and strike-out bars come as extra rectangles, zero-terminated.
  for (RECTL* r = prclExtra; r && (r->left | r->top | r->right | r->bottom); ++r)
    apply_rop(pso, *r, pco, rop3, &fore, nullptr, nullptr);
  return TRUE;
}

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo) {
  Font* font = font_from(pfo);
  return font && !font->ifi.empty() ? reinterpret_cast<IFIMETRICS*>(font->ifi.data()) : nullptr;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  Font* font = font_from(pfo);
  return font ? &font->xo : nullptr;
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  if (!pxo) return GX_IDENTITY;  // Windows returns DDI_ERROR; no caller of ours passes none
  const XFORML& m = static_cast<Xform*>(pxo)->m;
  if (pxform) *pxform = m;
  // Any off-diagonal term makes the transform general. Otherwise a non-unit diagonal is a scale,
  // which is what font_realise builds unless em_pixels equals units per em.
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  return m.eDx != 0 || m.eDy != 0 ? GX_OFFSET : GX_IDENTITY;
}
