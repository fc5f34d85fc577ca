// Fonts of the engine: realising a LOGFONTW (fontconfig match on face, weight, italic;
// FreeType face at the requested height) into the FONTOBJ drivers see, and the glyph
// queries the application side needs for layout.
#pragma once

#include <memory>

#include "platform/gdi/engine-private.h"

namespace orvena::gdi {

// A realised font for a device of dpi pixels per inch; nullptr when no face matches.
std::unique_ptr<Font> font_realise(const LOGFONTW& lf, LONG dpi);
// Glyph index of a character (0 when the font lacks it).
HGLYPH font_glyph(Font& font, WCHAR ch);
// Advance of a glyph in whole pixels.
LONG font_advance(Font& font, HGLYPH glyph);
// The characters a font covers, as ranges (GetFontUnicodeRanges).
std::vector<WCRANGE> font_ranges(Font& font);
// The family name of the face the match found.
std::u16string font_family(const Font& font);

}  // namespace orvena::gdi
