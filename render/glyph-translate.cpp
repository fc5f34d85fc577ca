// Glyph-index text translated back to characters through the font's Unicode ranges.
#include "render/glyph-translate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "trace/trace.h"

namespace orvena::render {

namespace {

using GlyphMap = std::unordered_map<WORD, WCHAR>;

// The font description of the string's font, as an application would ask for it.
bool describe_font(FONTOBJ* pfo, LOGFONTW* lf) {
  // Without the font's IFIMETRICS there is no height, weight or face to describe, so the
  // translation fails.
  const IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
  if (!ifi) {
    dbg_print("<FF0000>null IFIMETRICS\n");
    return false;
  }
  XFORML m{1, 0, 0, 1, 0, 0};
  if (XFORMOBJ* xo = FONTOBJ_pxoGetXform(pfo)) XFORMOBJ_iGetXform(xo, &m);
  // The vertical resolution divides the height below, so a zero or negative value ends the
  // description here.
  const LONG resolution = pfo->sizLogResPpi.cy;
  if (resolution <= 0) {
    dbg_print("<FF0000>null IFIMETRICS\n");
    return false;
  }
  *lf = LOGFONTW{};
  // The em size in device units is the units per em scaled by the length of the transform's second
  // column, eM21 and eM22.
  const double em = ifi->fwdUnitsPerEm * std::sqrt(double(m.eM21) * m.eM21 + double(m.eM22) * m.eM22);
  // The value is rounded before an integer division. For example, 2048 units with eM22 0.01 give
  // an em of 20.48; 20.48 * 72 + 0.5 truncates to 1475, and 1475 / 96 at 96 dpi gives a height of
  // 15.
  lf->lfHeight = static_cast<LONG>(std::trunc(em * 72 + 0.5)) / resolution;
  lf->lfWeight = ifi->usWinWeight;
  lf->lfItalic = (ifi->fsSelection & FM_SEL_ITALIC) ? 1 : 0;
  lf->lfUnderline = (ifi->fsSelection & FM_SEL_UNDERSCORE) ? 1 : 0;
  lf->lfStrikeOut = (ifi->fsSelection & FM_SEL_STRIKEOUT) ? 1 : 0;
  lf->lfCharSet = ifi->jWinCharSet;
  lf->lfPitchAndFamily = ifi->jWinPitchAndFamily;
  // The family name sits dpwszFamilyName bytes after the start of the metrics.
  const auto* family = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName);
  // At most LF_FACESIZE - 1 units are copied into a zeroed face name, so the name stays
  // terminated.
  for (std::size_t i = 0; i + 1 < LF_FACESIZE && family[i]; ++i) lf->lfFaceName[i] = family[i];
  return true;
}

// Every character of the font's ranges by its glyph. An empty answer for the ranges
// leaves the map empty and is no failure.
bool map_glyphs(HDC dc, GlyphMap* map) {
  const DWORD size = GetFontUnicodeRanges(dc, nullptr);
  // With no ranges the map stays empty and every glyph later reads as character 127, which still
  // counts as success.
  if (size < sizeof(GLYPHSET)) {
    dbg_print("<FF0000>Initialize() failure 2\n");
    return true;
  }
  std::vector<std::byte> buffer(size);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  if (GetFontUnicodeRanges(dc, set) == 0) {
    dbg_print("<FF0000>Initialize() failure 2\n");
    return true;
  }
  const std::byte* ranges = buffer.data() + offsetof(GLYPHSET, ranges);
  // The range count is clamped to what fits in the returned size, so a large cRanges cannot read
  // past the buffer.
  const DWORD count = std::min<DWORD>(set->cRanges, (size - offsetof(GLYPHSET, ranges)) / sizeof(WCRANGE));
  for (DWORD r = 0; r < count; ++r) {
    WCRANGE range;
    std::memcpy(&range, ranges + r * sizeof(WCRANGE), sizeof range);
    // The c <= 0xFFFF test stops a range that would run past the 16-bit character space.
    for (unsigned c = range.wcLow; c < unsigned(range.wcLow) + range.cGlyphs && c <= 0xFFFF; ++c) {
      const WCHAR ch = static_cast<WCHAR>(c);
      WORD glyph = 0;
      if (GetGlyphIndicesW(dc, &ch, 1, &glyph, 0) == static_cast<DWORD>(GDI_ERROR)) {
        dbg_print("<FF0000>Initialize() failure 3\n");
        return false;
      }
      // emplace leaves an existing key alone, so a glyph shared by several characters keeps the
      // earliest one.
      map->emplace(glyph, ch);
    }
  }
  return true;
}

bool font_translation(const LOGFONTW& lf, GlyphMap* map) {
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) {
    dbg_print("<FF0000>Initialize() failure 1\n");
    return false;
  }
  HDC screen = GetDC(nullptr);
  bool ok = screen != nullptr;
  if (ok) {
    // The previous object is selected back before the DC is released and the font deleted, so the
    // font is not deleted while it is still selected.
    HGDIOBJ previous = SelectObject(screen, font);
    ok = map_glyphs(screen, map);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
  }
  DeleteObject(font);
  return ok;
}

}  // namespace

BOOL translate_glyphs(FONTOBJ* pfo, const STROBJ* str, std::u16string* text) {
  LOGFONTW lf;
  if (!describe_font(pfo, &lf)) return FALSE;
  GlyphMap map;
  if (!font_translation(lf, &map)) {
    dbg_print("<FF0000>GetFontTranslation() failure\n");
    return FALSE;
  }
  text->clear();
  for (ULONG i = 0; i < str->cGlyphs; ++i) {
    auto it = map.find(static_cast<WORD>(str->pwszOrg[i]));
    text->push_back(it != map.end() ? it->second : WCHAR{127});
  }
  dbg_print("\"%ws\"\n", text->c_str());
  return TRUE;
}

}  // namespace orvena::render
