// The overlay (O panel) of a side: over the whole card, cut by the side's area, shaped
// by a mask bitmap, or none, by the working overlay code.
#include <memory>
#include <new>

#include "platform/base/wide-string.h"
#include "render/job-names.h"
#include "render/mask-bitmap.h"
#include "render/page-private.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

constexpr const char* kPrintOFailed = "<FF0000><b>DrvSendPage() returns FALSE: print O\n";
constexpr const char* kPrintOFailedKo = "<FF0000>returns KO: print O\n";

// The O plane scanned x from width-1 down to 0, r from height-1 down to 0, a bit where
// varnish(x, r) says so.
template <class Varnish>
BOOL code_overlay(int width, int height, BitPanel& panel, Varnish&& varnish) {
  if (!panel.allocate()) return FALSE;
  BitPanelScan scan(*panel.plane, panel.payload);
  scan_panel(ScanOrder{}, width, height, [&](int x, int r) { scan.push(varnish(x, r)); });
  scan.finish();
  panel.used = scan.used();
  return TRUE;
}

BOOL print_failed(bool ymcko) {
  dbg_print("%s", ymcko ? kPrintOFailed : kPrintOFailedKo);
  return FALSE;
}

BOOL print_full_overlay(PageContext& page, bool ymcko) {
  return print_panel(page.writer, page.side, kPrintO) || print_failed(ymcko);
}

// Sends a coded O panel when it has varnish; the O flag follows it.
BOOL send_coded_overlay(PageContext& page, BitPanel& panel) {
  page.used()[kUsedO] = panel.used;
  if (!panel.used) return TRUE;
  return send_bit_panel(page, 1, panel, "<FF0000><b>DrvSendPage() returns FALSE: download O\n", kPrintOFailed);
}

}  // namespace

BOOL send_overlay(PageContext& page, bool ymcko) {
  const int width = ymcko ? kCardLong : page.width;
  const int height = ymcko ? kCardShort : page.height;
  DWORD* used = page.used();
  switch (page.pdev->Cur.OverlayMode) {
    case kOverlayAll: used[kUsedO] = 1; return print_full_overlay(page, ymcko);
    case kOverlayIso:
    case kOverlayMagn: {
      used[kUsedO] = 0;
      BitPanel panel;
      const PanelRect area = page.direct;
      if (!code_overlay(width, height, panel, [&](int x, int r) { return !area.contains(x, r); }))
        return print_failed(ymcko);
      return send_coded_overlay(page, panel);
    }
    case kOverlayBitmapMask: {
      const std::string path = utf16_to_utf8(page.pdev->Cur.MaskPath);
      std::unique_ptr<BYTE[]> mask(new (std::nothrow) BYTE[kMaskPlaneSize]);
      if (mask && !path.empty() && read_mask_bitmap(path, mask.get())) {
        used[kUsedO] = 0;
        BitPanel panel;
        const BYTE* m = mask.get();
        // The mask has the card's size; a KO side of another size reads no further than it.
        const int stride = ymcko ? kMaskWidth : width;
        if (static_cast<long long>(width) * height > kMaskPlaneSize ||
            !code_overlay(width, height, panel, [&](int x, int r) { return m[r * stride + x] == 255; })) {
          return print_failed(ymcko);
        }
        return send_coded_overlay(page, panel);
      }
      dbg_print("<FF0000>overlay mask \"%s\" not read: no overlay mask\n", path.c_str());
      // Without its mask a side keeps the overlay it had on its last page, if any.
      if (!ymcko || used[kUsedO]) return print_full_overlay(page, ymcko);
      return TRUE;
    }
    default:  // NO
      return ymcko ? TRUE : print_full_overlay(page, false);
  }
}

}  // namespace orvena::render
