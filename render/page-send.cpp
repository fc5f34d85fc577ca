// The end of a page: the card framing of the side, the size check, the masks, then the
// panels of the side's ribbon and the end of the side.
#include "platform/gdi/winddi.h"
#include "render/doc-entry.h"
#include "render/job-names.h"
#include "render/job-values.h"
#include "render/page-private.h"
#include "render/raster-sharpen.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// Traces the line and returns FALSE, so each failure path can end in one return; it writes nothing
// to the job stream.
BOOL fail_page(const char* line) {
  dbg_print("%s", line);
  return FALSE;
}

// The framing of step one: a front starts the card (and writes its tracks), a back
// turns it over.
BOOL frame_side(PageContext& page) {
  PDEV* pdev = page.pdev;
  // A back page only turns the card over and does not call card_start, so the card of a
  // double-sided job is started by its front page alone.
  if (page.side == 1) {
    back_side_start(pdev);
    return TRUE;
  }
  if (!card_start(pdev)) return FALSE;
  // Tracks are written only when both magnetic flags are set, and the result of track_commands
  // becomes the result of the framing.
  if ((pdev->Flags & kFlagMagnetic) && (pdev->Flags & kFlagMagneticEnable)) return track_commands(pdev);
  return TRUE;
}

BOOL size_fits(const PageContext& page) {
  // The orientation decides which dimension must fit the long edge: in landscape the width is
  // checked against kCardLong, in portrait the height is. A zero or negative dimension is refused.
  const bool landscape = page.order.landscape;
  const int long_side = landscape ? page.width : page.height;
  const int short_side = landscape ? page.height : page.width;
  if (long_side <= kCardLong && short_side <= kCardShort && page.width > 0 && page.height > 0) return TRUE;
  // The size trace is written here, so DrvSendPage returns FALSE for this case without a trace of
  // its own.
  dbg_print(landscape ? "<FF0000><b>DrvSendPage(landscape) returns FALSE: size %dx%dko\n"
                      : "<FF0000><b>DrvSendPage(portrait) returns FALSE: size %dx%dko\n",
            page.width, page.height);
  return FALSE;
}

// The masks of the side: the overlay's and the pixels'. The area rectangle is built
// when either asks for it, and for the overlay codes that cut the overlay by the area.
BOOL take_masks(PageContext& page) {
  PDEV* pdev = page.pdev;
  const SIDEDATA& cur = pdev->Cur;
  // The back of a single-sided job cannot occur, so back is true only on the second page of a
  // double-sided card.
  const bool back = page.double_sided && page.side == 1;
  // The overlay mask is asked for by kOverlayMagn on a back side and by kOverlayIso on a front
  // side. The pixel mask follows the card type in the same way: kCardMag on a back side,
  // kCardContact on a front side.
  const bool ovlmask = cur.OverlayMode == (back ? kOverlayMagn : kOverlayIso);
  page.pixmask = pdev->CardType == (back ? kCardMag : kCardContact);
  dbg_print("<b>DrvSendPage(%s): ribbon %s, black mode %s, card %s, ovlmask %d, pixmask %d, dir %s\n",
            page.side ? "BACK" : "FRONT", ribbon_name(cur.TypeOfRibbon), black_mode_name(cur.BlackMode),
            card_name(pdev->CardType), ovlmask ? 1 : 0, page.pixmask ? 1 : 0,
            page.order.landscape ? "LANDSCAPE" : "PORTRAIT");
  // The rectangle is skipped only when nothing reads it. Iso and Magn overlays always need it,
  // whatever the side, because send_overlay cuts the overlay by page.direct in both cases.
  if (!ovlmask && !page.pixmask && cur.OverlayMode != kOverlayIso && cur.OverlayMode != kOverlayMagn) return TRUE;
  if (!area_rectangle(cur, &page.direct)) return FALSE;
  // Without rotation, turned is a copy of direct. mask() can therefore pick turned whenever the
  // scan order rotates, since both come from the same Rotate180 flag.
  page.turned = cur.Rotate180 ? turn_rectangle(page.direct) : page.direct;
  page.has_area = true;
  return TRUE;
}

}  // namespace

BOOL send_bit_panel(const PageContext& page, int panel, const BitPanel& coded, const char* download_failed,
                    const char* print_failed) {
  if (!download_panel(page.writer, page.side, panel, PanelKind::bit, coded.payload)) return fail_page(download_failed);
  // Panel 0 is printed as K; any other panel number is printed as O.
  if (!print_panel(page.writer, page.side, panel == 0 ? kPrintK : kPrintO)) return fail_page(print_failed);
  return TRUE;
}

BOOL send_ymcko(PageContext& page) {
  PDEV* pdev = page.pdev;
  const SIDEDATA& cur = pdev->Cur;
  if (!sharpen_raster(page.raster, page.width, page.height, cur.Sharpness))
    return fail_page("<FF0000><b>DrvSendPage() returns FALSE: Unsharp_Mask\n");
  ColourPanels colours;
  static const char* const alloc_failed[3] = {"<FF0000><b>DrvSendPage() returns FALSE: EngAllocMem 1\n",
                                              "<FF0000><b>DrvSendPage() returns FALSE: EngAllocMem 2\n",
                                              "<FF0000><b>DrvSendPage() returns FALSE: EngAllocMem 3\n"};
  // Every buffer is allocated before anything is sent, so a failed allocation leaves this side's
  // panels unwritten.
  for (int i = 0; i < 3; ++i)
    if (!colours.payload[i].allocate(kColourPayloadCapacity)) return fail_page(alloc_failed[i]);
  BitPanel black;
  if (!black.allocate()) return fail_page("<FF0000><b>DrvSendPage() returns FALSE: EngAllocMem K\n");

  const int threshold = static_cast<int>(g_job_values.black_threshold_for_all);
  DWORD* used = page.used();
  // In this mode black is coded before colour, with whiten set. Dark pixels become white in the
  // raster and so give no Y, M or C. The K flag is cleared first, so a failed coding leaves no
  // flag from an earlier page.
  if (cur.BlackMode == kBlackAll) {
    used[kUsedK] = 0;
    if (!code_black_pixels(page.raster, page.width, page.height, page.order, page.mask(), threshold, true, black))
      return fail_page("<FF0000><b>DrvSendPage() returns FALSE: code K\n");
    used[kUsedK] = black.used;
  }

  dbg_print(page.order.landscape ? "landscape\n" : "portrait\n");
  if (cur.Rotate180 && page.has_area)
    dbg_print(page.order.landscape ? "landscape: %d %d %d %d\n" : "portrait: %d %d %d %d\n", page.turned.left,
              page.turned.right, page.turned.top, page.turned.bottom);
  if (!code_colour_panels(page.raster, page.width, page.height, page.order, page.mask(),
                          static_cast<int>(g_job_values.bits_per_pixel), colours))
    return fail_page("<FF0000><b>DrvSendPage() returns FALSE: code YMC\n");
  static const char* const download_failed[3] = {"<FF0000><b>DrvSendPage() returns FALSE: download Y\n",
                                                 "<FF0000><b>DrvSendPage() returns FALSE: download M\n",
                                                 "<FF0000><b>DrvSendPage() returns FALSE: download C\n"};
  static const char* const print_failed[3] = {"<FF0000><b>DrvSendPage() returns FALSE: print Y\n",
                                              "<FF0000><b>DrvSendPage() returns FALSE: print M\n",
                                              "<FF0000><b>DrvSendPage() returns FALSE: print C\n"};
  for (int i = 0; i < 3; ++i) {
    // The flags live in the PDEV per side and are only set here, never cleared. A colour panel
    // flagged on an earlier page of this side is still downloaded and printed even when this
    // page's values are all at most 1.
    if (colours.used[i]) used[i] = 1;
    if (!used[i]) continue;
    if (!download_panel(page.writer, page.side, i, PanelKind::colour, colours.payload[i]))
      return fail_page(download_failed[i]);
    if (!print_panel(page.writer, page.side, i)) return fail_page(print_failed[i]);
  }

  if (cur.BlackMode == kBlackText) {
    used[kUsedK] = 0;
    // page.text is null when the job has no text surface or when its size differs from the side's
    // raster, so text mode fails in either case.
    if (!page.text) return fail_page("<FF0000><b>DrvSendPage() returns FALSE: text surface\n");
    if (!code_black_pixels(const_cast<BYTE*>(page.text), page.width, page.height, page.order, page.mask(), threshold,
                           false, black))
      return fail_page("<FF0000><b>DrvSendPage() returns FALSE: code K\n");
    used[kUsedK] = black.used;
  } else if (cur.BlackMode != kBlackAll) {
    used[kUsedK] = 0;
  }
  if (used[kUsedK] && !send_bit_panel(page, 0, black, "<FF0000><b>DrvSendPage() returns FALSE: download K\n",
                                      "<FF0000><b>DrvSendPage() returns FALSE: print K\n"))
    return FALSE;
  // The overlay scans the whole card size (ymcko true). The side ends only when the overlay went
  // out.
  return send_overlay(page, true) && end_side(page, kRibbonYmcko);
}

BOOL send_ymc(PageContext& page) {
  dbg_print("<b>TypeOfRibbon is RIBONFW_YMC ???\n");
  ColourPanels colours;
  // This ribbon sends no K or O panel and does not call end_side.
  bool ok = sharpen_raster(page.raster, page.width, page.height, page.pdev->Cur.Sharpness) && colours.allocate() &&
            code_colour_panels(page.raster, page.width, page.height, page.order, page.mask(),
                               static_cast<int>(g_job_values.bits_per_pixel), colours);
  for (int i = 0; ok && i < 3; ++i) {
    if (colours.used[i]) page.used()[i] = 1;
    // Every colour panel is downloaded and printed whether or not it is used; the used flags are
    // only recorded.
    ok = download_panel(page.writer, page.side, i, PanelKind::colour, colours.payload[i]) &&
         print_panel(page.writer, page.side, i);
  }
  if (!ok) return fail_page("<FF0000>DrvSendPage() returns FALSE\n");
  dbg_print("<158015>DrvSendPage() returns TRUE\n");
  return TRUE;
}

BOOL end_side(PageContext& page, WORD ribbon) {
  const char* done;
  // The card ends after the back of a double-sided job or after a single-sided front. A
  // double-sided front only traces the deferral, leaving the card open for its back.
  if (page.double_sided && page.side == 1) {
    if (!card_end(page.pdev)) return fail_page("<FF0000><b>DrvSendPage() returns FALSE\n");
    done = ribbon == kRibbonYmcko ? "OUTPUT DONE: DoubleSide BackFace YMCKO\n"
           : ribbon == kRibbonKo  ? "OUTPUT DONE: DoubleSide Mode BackFace KO\n"
                                  : "OUTPUT DONE: DoubleSide Mode BackFace K\n";
  } else if (page.double_sided) {
    done = ribbon == kRibbonYmcko ? "OUTPUT DEFERRED: DoubleSide FrontFace YMCKO\n"
           : ribbon == kRibbonKo  ? "OUTPUT DEFERRED: DoubleSide Mode FrontFace KO\n"
                                  : "OUTPUT DEFERRED: DoubleSide Mode FrontFace K\n";
  } else {
    if (!card_end(page.pdev)) return fail_page("<FF0000><b>DrvSendPage() returns FALSE\n");
    done = ribbon == kRibbonYmcko ? "OUTPUT DONE: MonoSide FrontFace YMCKO\n"
           : ribbon == kRibbonKo  ? "OUTPUT DONE: MonoSide Mode FrontFace KO\n"
                                  : "OUTPUT DONE: MonoSide FrontFace K\n";
  }
  dbg_print("%s", done);
  dbg_print(ribbon == kRibbonYmcko ? "<158015><b>DrvSendPage() returns OK\n" : "<158015>DrvSendPage() returns TRUE\n");
  return TRUE;
}

}  // namespace orvena::render

using namespace orvena::render;

BOOL DrvSendPage(SURFOBJ* pso) {
  PDEV* pdev = pdev_from_surface(pso);
  if (!pdev) {
    dbg_print("<FF0000><b>DrvSendPage() returns FALSE: null PDEV\n");
    return FALSE;
  }
  PageContext page;
  page.pdev = pdev;
  page.double_sided = (pdev->Flags & kFlagDoubleSided) != 0;
  // The side decides everything that follows: the framing, the mask choice, the PanelUsed row and
  // the card end.
  page.side = is_back_page(pdev) ? 1 : 0;
  page.raster = static_cast<BYTE*>(pso->pvBits);
  page.width = pso->sizlBitmap.cx;
  page.height = pso->sizlBitmap.cy;
  page.order = ScanOrder{pdev->Landscape != 0, pdev->Cur.Rotate180 != 0};
  page.writer = job_writer(pdev);
  // The framing is written before the size check, so a card start or back turn has already gone
  // out when size_fits refuses the page.
  if (!frame_side(page)) return fail_page("<FF0000><b>DrvSendPage() returns FALSE\n");
  if (!size_fits(page)) return FALSE;
  if (!take_masks(page)) return fail_page("<FF0000><b>DrvSendPage() returns FALSE\n");

  // The text surface is used only when its size matches the side's raster. Otherwise page.text
  // stays null and the ribbon's own code decides what to do.
  SURFOBJ* text = pdev->hsurfText ? EngLockSurface(pdev->hsurfText) : nullptr;
  if (text && text->sizlBitmap.cx == page.width && text->sizlBitmap.cy == page.height)
    page.text = static_cast<const BYTE*>(text->pvBits);
  BOOL ok;
  // No case returns early, so the text surface is always unlocked below, even when a ribbon fails
  // or the ribbon type is unknown.
  switch (pdev->Cur.TypeOfRibbon) {
    case kRibbonYmcko: ok = send_ymcko(page); break;
    case kRibbonYmc: ok = send_ymc(page); break;
    case kRibbonK: ok = send_black(page, false); break;
    case kRibbonKo: ok = send_black(page, true); break;
    default: ok = fail_page("<FF0000>DrvSendPage() returns FALSE\n"); break;
  }
  if (text) EngUnlockSurface(text);
  return ok;
}
