// Glyph-index text read back as characters, for the trace: the font of the string is
// created on a screen device context, its whole Unicode repertoire mapped glyph by glyph
// (the first character of a glyph wins), and the string translated, unknown glyphs as
// character 127.
#pragma once

#include <string>

#include "platform/gdi/winddi.h"

namespace orvena::render {

// The characters of the glyph indices in str for the font pfo; FALSE (traced) when the
// font has no metrics or its translation cannot be built.
BOOL translate_glyphs(FONTOBJ* pfo, const STROBJ* str, std::u16string* text);

}  // namespace orvena::render
