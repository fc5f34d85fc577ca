// Area rectangles of a card side.
#include "render/page-area.h"

#include "trace/trace.h"

namespace orvena::render {

BOOL area_rectangle(const SIDEDATA& side, PanelRect* out) {
  const int x0 = side.AreaX0, x1 = side.AreaX1, y0 = side.AreaY0, y1 = side.AreaY1;
  // Units 1: the values must rise strictly, end below 3376 across and at most 2125 down; e.g. x0
  // 100 gives 100 * 300 / 1000 + 9 = 39 and x1 1000 gives 310.
  if (side.AreaUnits == 1 && x0 < x1 && x1 < 3376 && y0 < y1 && y1 <= 2125) {
    *out = PanelRect{x0 * 300 / 1000 + 9, x1 * 300 / 1000 + 10, y0 * 300 / 1000, y1 * 300 / 1000 + 1};
    return TRUE;
  }
  // Units 0: limits 86 across and 54 down; with integer division x0 10 gives 30000 / 254 = 118,
  // plus 5 = 123.
  if (side.AreaUnits == 0 && x0 < x1 && x1 <= 86 && y0 < y1 && y1 <= 54) {
    *out = PanelRect{x0 * 3000 / 254 + 5, x1 * 3000 / 254 + 6, y0 * 3000 / 254 + 1, y1 * 3000 / 254 + 2};
    return TRUE;
  }
  dbg_print("<FF0000>convert_area() returns KO\n");
  return FALSE;
}

PanelRect turn_rectangle(const PanelRect& r) {
  // Half a turn in the card frame swaps the opposite edges, so the new left comes from kCardLong -
  // right and the new top from kCardShort - bottom.
  const PanelRect turned{kCardLong - r.right, kCardLong - r.left, kCardShort - r.bottom, kCardShort - r.top};
  dbg_print("convert_area_180: %d %d %d %d\n", turned.left, turned.right, turned.top, turned.bottom);
  return turned;
}

}  // namespace orvena::render
