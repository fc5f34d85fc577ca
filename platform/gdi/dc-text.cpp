// Text on a DC: TextOutW and ExtTextOutW laid out with the selected font (characters
// or glyph indices, default or caller advances, alignment, opaque box, clipping,
// underline and strike-out) and handed to DrvTextOut; the font queries applications
// and drivers make (extent, metrics, face, Unicode ranges, glyph indices).
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"

using namespace orvena::gdi;

namespace {

// Realises the selected font at the DC's resolution. If no font is selected or realisation fails,
// it sets ERROR_NOT_FOUND and returns nullptr.
Font* dc_font(DC& dc) {
  Font* font = dc.font ? dc.font->at(dc.dpi) : nullptr;
  if (!font) SetLastError(ERROR_NOT_FOUND);
  return font;
}

struct Layout {
  std::vector<GLYPHPOS> positions;
  std::u16string text;  // the characters, or the glyph indices
  LONG width = 0;
};

// Positions start at x 0 relative to the string origin. Each glyph advances by the caller's dx
// entry when given, else by its default advance: dx {5, 6, 7} puts glyphs at 0, 5 and 11 with
// width 18.
Layout lay_out(Font& font, LPCWSTR string, UINT count, bool glyph_indices, const INT* dx) {
  Layout layout;
  layout.text.assign(string, count);
  LONG x = 0;
  for (UINT i = 0; i < count; ++i) {
    // With glyph indices, the string's code units are used unchanged as glyphs.
    HGLYPH glyph = glyph_indices ? string[i] : font_glyph(font, string[i]);
    layout.positions.push_back(GLYPHPOS{glyph, nullptr, POINTL{x, 0}});
    x += dx ? dx[i] : font_advance(font, glyph);
  }
  layout.width = x;
  return layout;
}

}  // namespace

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c, const INT* lpDx) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  if (c && !lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Font* font = dc_font(*dc);
  if (!font) return FALSE;
  const bool glyphs = options & ETO_GLYPH_INDEX;
  Layout layout = lay_out(*font, lpString, c, glyphs, lpDx);
  const UINT align = dc->text_align;
  LONG left = x;
  // TA_CENTER includes the TA_RIGHT bit, so the whole mask is tested first. For example, width 18
  // centred at x=50 starts at 41.
  if ((align & TA_CENTER) == TA_CENTER)
    left -= layout.width / 2;
  else if (align & TA_RIGHT)
    left -= layout.width;
  // Top alignment puts the baseline one ascent below y: y=100 with ascent 12 gives 112. TA_BOTTOM
  // with descent 3 gives 97.
  LONG baseline = y + font->ascent;
  if ((align & TA_BASELINE) == TA_BASELINE)
    baseline = y;
  else if (align & TA_BOTTOM)
    baseline = y - font->descent;
  // Each glyph's relative offset becomes an absolute position on the baseline.
  for (GLYPHPOS& p : layout.positions) p.ptl = POINTL{left + p.ptl.x, baseline};

  STROBJ str{};
  str.cGlyphs = c;
  // Default placement is flagged only when the caller gave no advances.
  str.flAccel = SO_HORIZONTAL | (glyphs ? SO_GLYPHINDEX_TEXT : 0) | (lpDx ? 0 : SO_FLAG_DEFAULT_PLACEMENT);
  // The background box runs from one ascent above to one descent below the baseline, across the
  // laid-out width.
  str.rclBkGround = RECTL{left, baseline - font->ascent, left + layout.width, baseline + font->descent};
  str.pgp = layout.positions.data();
  str.pwszOrg = layout.text.data();

  SURFOBJ* target = dc->target();
  CallObjects o(target);
  // Clipping intersects the caller's rectangle with the whole-surface bounds from CallObjects.
  // Without ETO_CLIPPED and a rectangle, the clip stays the whole surface.
  if ((options & ETO_CLIPPED) && lprect) {
    o.clip.iDComplexity = DC_RECT;
    o.clip.rclBounds =
        RECTL{std::max(lprect->left, o.clip.rclBounds.left), std::max(lprect->top, o.clip.rclBounds.top),
              std::min(lprect->right, o.clip.rclBounds.right), std::min(lprect->bottom, o.clip.rclBounds.bottom)};
  }
  RECTL opaque{};
  RECTL* opaque_at = nullptr;
  // An ETO_OPAQUE rectangle takes priority. Otherwise the OPAQUE background mode fills the text
  // box, but only when there is text.
  if ((options & ETO_OPAQUE) && lprect) {
    opaque = RECTL{lprect->left, lprect->top, lprect->right, lprect->bottom};
    opaque_at = &opaque;
  } else if (dc->bk_mode == OPAQUE && c) {
    opaque = str.rclBkGround;
    opaque_at = &opaque;
  }
  // An empty string with no opaque box has nothing to draw.
  if (!c && !opaque_at) return TRUE;
  // Underline and strike-out bars, zero-terminated.
  const LONG thick = std::max<LONG>(1, font->em_pixels / 14);
  RECTL extra[3] = {};
  int bars = 0;
  // The underline sits one thickness below the baseline, and the third slot of extra stays zero as
  // the terminator.
  if (font->underline && c) extra[bars++] = RECTL{left, baseline + thick, left + layout.width, baseline + 2 * thick};
  if (font->strikeout && c) {
    // The strike-out bar starts a third of the ascent above the baseline.
    LONG mid = baseline - font->ascent / 3;
    extra[bars++] = RECTL{left, mid, left + layout.width, mid + thick};
  }
  CallBrush fore(dc->text_colour), back(dc->bk_colour);
  return call_textout(*dc, &str, font, &o.clip, bars ? extra : nullptr, opaque_at, &fore, &back, MIX{0x0D0D});
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  // Negative counts are refused here because the count becomes unsigned.
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  if (!psizl || c < 0 || (c && !lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Font* font = dc_font(*dc);
  if (!font) return FALSE;
  // The width uses default advances only, and the height is ascent plus descent, matching
  // ExtTextOutW's box.
  Layout layout = lay_out(*font, lpString, static_cast<UINT>(c), false, nullptr);
  *psizl = SIZE{layout.width, font->ascent + font->descent};
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  DC* dc = dc_from(hdc);
  if (!dc) return FALSE;
  Font* font = lptm ? dc_font(*dc) : nullptr;
  if (!font) return FALSE;
  const auto* ifi = FONTOBJ_pifi(font);
  *lptm = TEXTMETRICW{};
  lptm->tmAscent = font->ascent;
  lptm->tmDescent = font->descent;
  lptm->tmHeight = font->ascent + font->descent;
  // Example: ascent 12, descent 4 and em 14 give height 16 and internal leading 2. A negative
  // difference is clamped to 0.
  lptm->tmInternalLeading = std::max<LONG>(0, lptm->tmHeight - font->em_pixels);
  lptm->tmAveCharWidth = font_advance(*font, font_glyph(*font, u'x'));
  // The maximum advance in font units is scaled by xo.m.eM11 and rounded.
  lptm->tmMaxCharWidth = static_cast<LONG>(std::lround(ifi->fwdMaxCharInc * font->xo.m.eM11));
  lptm->tmWeight = ifi->usWinWeight;
  lptm->tmItalic = (ifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
  lptm->tmUnderlined = font->underline;
  lptm->tmStruckOut = font->strikeout;
  lptm->tmPitchAndFamily = ifi->jWinPitchAndFamily;
  lptm->tmCharSet = ifi->jWinCharSet;
  lptm->tmDigitizedAspectX = lptm->tmDigitizedAspectY = dc->dpi;
  lptm->tmFirstChar = u' ', lptm->tmLastChar = 0xFFFD, lptm->tmDefaultChar = u'?', lptm->tmBreakChar = u' ';
  return TRUE;
}

int GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  DC* dc = dc_from(hdc);
  Font* font = dc ? dc_font(*dc) : nullptr;
  if (!font) return 0;
  std::u16string family = font_family(*font);
  // Without a buffer, it returns the length needed including the terminator.
  if (!lpName) return static_cast<int>(family.size() + 1);
  if (c <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Copies at most c-1 characters and always terminates. For example, a 5-character family with
  // c=3 writes 2 characters and returns 2.
  std::size_t n = std::min(family.size(), static_cast<std::size_t>(c - 1));
  std::copy_n(family.begin(), n, lpName);
  lpName[n] = 0;
  return static_cast<int>(n);
}

DWORD GetFontUnicodeRanges(HDC hdc, LPGLYPHSET lpgs) {
  DC* dc = dc_from(hdc);
  Font* font = dc ? dc_font(*dc) : nullptr;
  if (!font) return 0;
  std::vector<WCRANGE> ranges = font_ranges(*font);
  // The size is the fixed header up to the ranges array plus one WCRANGE per range.
  const DWORD size = static_cast<DWORD>(offsetof(GLYPHSET, ranges) + ranges.size() * sizeof(WCRANGE));
  if (!lpgs) return size;
  lpgs->cbThis = size;
  lpgs->flAccel = 0;
  lpgs->cRanges = static_cast<DWORD>(ranges.size());
  lpgs->cGlyphsSupported = 0;
  // The caller's buffer holds every range (it asked for the size first).
  auto* out = reinterpret_cast<BYTE*>(lpgs) + offsetof(GLYPHSET, ranges);
  // Ranges are copied byte-wise at their offset. cGlyphsSupported sums the glyph count of each
  // range.
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::memcpy(out + i * sizeof(WCRANGE), &ranges[i], sizeof(WCRANGE));
    lpgs->cGlyphsSupported += ranges[i].cGlyphs;
  }
  return size;
}

DWORD GetGlyphIndicesW(HDC hdc, LPCWSTR lpstr, int c, LPWORD pgi, DWORD fl) {
  DC* dc = dc_from(hdc);
  Font* font = dc ? dc_font(*dc) : nullptr;
  if (!font) return GDI_ERROR;
  if (c < 0 || (c && (!lpstr || !pgi))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  for (int i = 0; i < c; ++i) {
    HGLYPH glyph = font_glyph(*font, lpstr[i]);
    // A missing glyph (index 0) becomes 0xFFFF only with GGI_MARK_NONEXISTING_GLYPHS; otherwise 0
    // is stored.
    pgi[i] = static_cast<WORD>(glyph == 0 && (fl & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : glyph);
  }
  return static_cast<DWORD>(c);
}
