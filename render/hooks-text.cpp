// The text hook: the magnetic and chip markers read out of the text, black text diverted
// to the text raster, glyph-index text translated for the trace.
#include <string>

#include "render/drawing-hooks.h"
#include "render/glyph-translate.h"
#include "render/hooks-private.h"
#include "render/marker-parser.h"
#include "trace/trace.h"

using namespace orvena::render;

namespace {

constexpr DWORD kMagneticEncoding = kFlagMagnetic | kFlagMagneticEnable;  // both bits: tracks are encoded
constexpr ULONG kNearBlack = 0x08080A;

// Text that only carries markers is swallowed (not printed).
bool swallowed_by_markers(PDEV* pdev, const STROBJ* str) {
  // The magnetic parser is fed only when both magnetic bits are set; with just one of them the
  // text is never read as track data.
  if ((pdev->Flags & kMagneticEncoding) == kMagneticEncoding && parse_magnetic_text(pdev, str->pwszOrg, str->cGlyphs))
    return true;
  // Chip markers are tried only when the magnetic parser did not claim the text, so one string
  // feeds the chip parser only after the magnetic parser has refused it.
  return (pdev->Flags & kFlagChipMarkers) && parse_chip_text(pdev, str->pwszOrg, str->cGlyphs);
}

}  // namespace

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  // A null string object or a string with no Unicode text is reported as success without drawing
  // anything.
  if (!pstro || !pstro->pwszOrg) {
    dbg_print("<FF0000><b>DrvTextOut():</b> pwszOrg is null!\n");
    return TRUE;
  }
  const bool glyphed = pstro->flAccel & SO_GLYPHINDEX_TEXT;
  // A glyph-index string whose translation fails is dropped and reported as success, so nothing of
  // it is drawn.
  if (glyphed) {
    std::u16string text;
    if (!translate_glyphs(pfo, pstro, &text)) {
      dbg_print("<FF0000><b>DrvTextOut(glyphed):</b> out of luck...\n");
      return TRUE;
    }
  }
  dbg_print("<b>DrvTextOut(fg iSolidColor %x, prclOpaque %x, glyphed %s):\n", pboFore ? pboFore->iSolidColor : 0,
            DWORD(reinterpret_cast<UINT_PTR>(prclOpaque)), glyphed ? "TRUE" : "FALSE");
  PDEV* pdev = pdev_from_surface(pso);
  // Only non-glyphed text goes to the marker parsers; glyph-index text is never swallowed as a
  // marker.
  if (!glyphed) {
    dbg_print("\"%.*ws\"\n", int(pstro->cGlyphs), pstro->pwszOrg);
    if (pdev && swallowed_by_markers(pdev, pstro)) return TRUE;
  }
  // Diversion needs the side's black-text condition and a foreground solid colour of exactly 0 or
  // kNearBlack; any other colour, a missing brush or a text raster that cannot be locked falls
  // through to the normal draw on pso.
  if (pdev && pboFore && black_text_condition(pdev) &&
      (pboFore->iSolidColor == 0 || pboFore->iSolidColor == kNearBlack)) {
    dbg_print("<158015>stolen to text surface\n");
    LockedSurface text(pdev->hsurfText);
    if (text) {
      // A copy of the brush with iSolidColor forced to 0, so near-black text lands as pure black
      // on the text raster while the caller's brush is left unchanged.
      BRUSHOBJ black = *pboFore;
      black.iSolidColor = 0;
      return EngTextOut(text.get(), pstro, pfo, pco, prclExtra, prclOpaque, &black, pboOpaque, pptlOrg, mix);
    }
  }
  return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}
