// Drawing a card side through a device context: the layout's items become the calls
// a Windows application makes (fonts, pens, brushes, StretchDIBits, TextOutW, the
// pass-through escape), so a printer driver sees exactly what it would from one.
#pragma once

#include <map>
#include <string>

#include "platform/gdi/wingdi.h"
#include "tools/cardprint/card-layout.h"
#include "tools/cardprint/card-picture.h"

namespace orvena::cardprint {

// The decoded pictures of a layout, by resolved path.
using LayoutPictures = std::map<std::string, Picture>;

// Loads every picture the layout names, before anything is drawn or spooled. False
// with the first refusal (the picture's path and why) in error.
bool load_layout_pictures(const CardLayout& layout, LayoutPictures& pictures, std::string& error);

// A printer gets every item; a preview only what ends up as ink (no magnetic data,
// chip markers or card commands, which a driver takes out of the drawing).
enum class DrawTarget { printer, preview };

// The texts a driver finds in what it is asked to draw: a magnetic track's data
// between its start marker (with the track's digit) and its end marker, and the
// chip-presence markers.
std::u16string magnetic_marker_text(const MagneticItem& item);
std::u16string chip_marker_text(const ChipItem& item);

// Draws one side at card pixels (300 dpi, the origin at the card's top left). False
// with what failed in error; the DC's selected objects are restored either way.
bool draw_side(HDC dc, const LayoutSide& side, const LayoutPictures& pictures, DrawTarget target, std::string& error);

}  // namespace orvena::cardprint
