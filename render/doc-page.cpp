// The start of each page (one card side): the side's settings become the working ones,
// the rasters turn white, the drawing parsers start afresh and the card's fixed areas
// apply. The end of the document finishes a card left without its back side.
#include <cstring>

#include "render/doc-entry.h"
#include "render/job-commands.h"
#include "render/job-names.h"
#include "render/marker-parser.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// Thousandths of an inch: the magnetic stripe, and the contacts of a chip.
constexpr WORD kStripeArea[4] = {0, 3375, 1456, 1968};
constexpr WORD kContactArea[4] = {314, 866, 964, 1456};

void fill_white(HSURF surface) {
  if (SURFOBJ* so = surface ? EngLockSurface(surface) : nullptr) {
    std::memset(so->pvBits, 255, so->cjBits);
    EngUnlockSurface(so);
  }
}

void take_area(SIDEDATA& side, const WORD (&area)[4]) {
  side.AreaUnits = 1;
  side.AreaX0 = area[0];
  side.AreaX1 = area[1];
  side.AreaY0 = area[2];
  side.AreaY1 = area[3];
}

// The side's block becomes the working one; a back ribbon of colour turns to black only
// or stays colour by the black-back option.
void take_side(PDEV* pdev, bool back) {
  const SIDEDATA& side = back ? pdev->Verso : pdev->Recto;
  pdev->Cur = side;
  pdev->Cur.MaskPath[MAX_PATH - 1] = 0;
  if (back && (side.TypeOfRibbon == kRibbonYmcko || side.TypeOfRibbon == kRibbonYmckok))
    pdev->Cur.TypeOfRibbon = pdev->BlackBack ? kRibbonK : kRibbonYmcko;
}

}  // namespace

}  // namespace orvena::render

using namespace orvena::render;

BOOL DrvStartPage(SURFOBJ* pso) {
  PDEV* pdev = pdev_from_surface(pso);
  if (!pdev) {
    dbg_print("<FF0000>DrvStartPage() ko: invalid pPDev\n");
    return FALSE;
  }
  pdev->PageCount += 1;
  dbg_print("<b>DrvStartPage(%d)\n", pdev->PageCount);
  dbg_print("<808080>USR_BACK %x, pPDev->BlackBack %x\n", pdev->Flags & kFlagDoubleSided, pdev->BlackBack);
  take_side(pdev, is_back_page(pdev));

  fill_white(pdev->hsurfText);
  fill_white(pdev->hsurfScratch);
  fill_white(pdev->hsurf);

  reset_markers(pdev);

  if (pdev->Cur.OverlayMode == kOverlayMagn || pdev->CardType == kCardMag) take_area(pdev->Cur, kStripeArea);
  if (pdev->Cur.OverlayMode == kOverlayIso || pdev->CardType == kCardContact) take_area(pdev->Cur, kContactArea);
  dbg_print("<158015>returns ok (PolishMode %s)\n", overlay_code_name(pdev->Cur.OverlayMode));
  return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG) {
  dbg_print("<b>DrvEndDoc()\n");
  PDEV* pdev = pdev_from_surface(pso);
  bool ok = pdev != nullptr;
  if (pdev) {
    pdev->JobId = 0;
    if ((pdev->Flags & kFlagDoubleSided) && pdev->PageCount % 2 == 1) ok = card_end(pdev);
  }
  if (!ok) {
    dbg_print("<FF0000>returns FALSE\n");
    return FALSE;
  }
  dbg_print("<158015>returns TRUE\n");
  return TRUE;
}
