// The in-band markers of application text: magnetic track data between the settings'
// start and end markers ("{1...}" by default) and the chip-presence marker ("{4}"
// contact, "{5}" contactless). Both parsers keep their state in the device record and
// run across the text calls of a page; the tracks land in TrackData (zero-terminated at
// every step), the chip kind in ChipKind. The page start resets them.
#pragma once

#include "render/pdev.h"

namespace orvena::render {

// Feeds count UTF-16 units of text to the magnetic parser; TRUE when the text belongs
// to a track marker (it is not printed).
BOOL parse_magnetic_text(PDEV* pdev, const WCHAR* text, ULONG count);

// Feeds count UTF-16 units of text to the chip parser; TRUE when the text belongs to a
// chip marker (it is not printed). A complete marker sets ChipKind.
BOOL parse_chip_text(PDEV* pdev, const WCHAR* text, ULONG count);

// The page start: both parsers idle, the three tracks empty. ChipKind is kept.
void reset_markers(PDEV* pdev);

}  // namespace orvena::render
