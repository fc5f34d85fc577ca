// The masked area of a card side as a pixel rectangle: from the side's area in
// thousandths of an inch or in millimetres, and turned by 180 degrees.
#pragma once

#include "render/panel-scan.h"
#include "render/pdev.h"

namespace orvena::render {

// The side's area in pixels; FALSE (traced) when it breaks the limits of its units:
// thousandths X0 < X1 < 3376 and Y0 < Y1 <= 2125, millimetres X0 < X1 <= 86 and
// Y0 < Y1 <= 54. Other units are refused as well.
BOOL area_rectangle(const SIDEDATA& side, PanelRect* out);

// The rectangle as it lies on a card turned by 180 degrees.
PanelRect turn_rectangle(const PanelRect& rect);

}  // namespace orvena::render
