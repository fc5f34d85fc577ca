// The black-only ribbons (K and KO): the side's grey plane halftoned, combined with the
// text surface's grey, and sent as the K panel; KO adds the overlay.
#include <memory>
#include <new>

#include "render/job-values.h"
#include "render/page-private.h"
#include "render/plane-grey.h"
#include "render/plane-halftone.h"
#include "render/raster-dump.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// The combined plane: halftoned side AND grey text. FALSE when a buffer is missing or
// the dither method is unknown.
BOOL black_plane(const PageContext& page, BYTE* plane) {
  const size_t size = static_cast<size_t>(page.width) * page.height;
  grey_plane(page.raster, page.width, page.height, plane);
  if (!halftone_plane(plane, page.width, page.height, page.pdev->Cur.KDither)) return FALSE;
  if (!page.text) return FALSE;
  std::unique_ptr<BYTE[]> text(new (std::nothrow) BYTE[size]);
  if (!text) return FALSE;
  grey_plane(page.text, page.width, page.height, text.get());
  and_planes(plane, text.get(), size);
  return TRUE;
}

}  // namespace

BOOL send_black(PageContext& page, bool with_overlay) {
  const size_t size = static_cast<size_t>(page.width) * page.height;
  std::unique_ptr<BYTE[]> plane(new (std::nothrow) BYTE[size]);
  BitPanel black;
  bool ok = plane && black.allocate() && black_plane(page, plane.get());
  if (ok && !with_overlay && g_job_values.debug_renderer)
    write_raster_dump(next_dump_path("%sK_%d.bmp"), plane.get(), page.width, page.height, 1);
  DWORD* used = page.used();
  used[kUsedK] = 0;
  ok = ok && code_plane_below(plane.get(), page.width, page.height, page.order, page.mask(),
                              static_cast<int>(g_job_values.black_threshold_for_all), black);
  if (ok) used[kUsedK] = black.used;
  if (ok && used[kUsedK])
    ok = download_panel(page.writer, page.side, 0, PanelKind::bit, black.payload) &&
         print_panel(page.writer, page.side, kPrintK);
  if (!ok) {
    dbg_print("<FF0000>DrvSendPage() returns FALSE\n");
    return FALSE;
  }
  if (with_overlay && !send_overlay(page, false)) return FALSE;
  return end_side(page, with_overlay ? kRibbonKo : kRibbonK);
}

}  // namespace orvena::render
