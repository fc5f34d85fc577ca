// The hooks' shared parts: record lookup, side conditions, raster fill and debug dumps.
#include <cstring>

#include "platform/base/win32-errors.h"
#include "render/hooks-private.h"
#include "render/job-values.h"
#include "render/raster-dump.h"
#include "trace/trace.h"

namespace orvena::render {

bool black_probe_condition(const PDEV* pdev) {
  // True only for a YMCKO ribbon with black mode kBlackText; any other ribbon value, including
  // YMCKOK, gives false.
  return pdev->Cur.TypeOfRibbon == kRibbonYmcko && pdev->Cur.BlackMode == kBlackText;
}

bool black_text_condition(const PDEV* pdev) {
  // Also true for K and KO ribbons, whatever the black mode.
  return black_probe_condition(pdev) || pdev->Cur.TypeOfRibbon == kRibbonK || pdev->Cur.TypeOfRibbon == kRibbonKo;
}

// Fills cjBits bytes from pvBits with value, so the caller must give a surface whose bits are
// reachable.
void fill_raster(SURFOBJ* so, BYTE value) { std::memset(so->pvBits, value, so->cjBits); }

bool debug_dumps_on() { return g_job_values.debug_renderer != 0; }

void write_scratch_dump(SURFOBJ* scratch, const char* pattern) {
  const std::string path = next_dump_path(pattern);
  // A failed write traces CreateFile with the last error and carries on; the drawing itself is not
  // affected.
  if (!write_raster_dump(path, static_cast<const BYTE*>(scratch->pvBits), scratch->sizlBitmap.cx,
                         scratch->sizlBitmap.cy, 3))
    dbg_error("CreateFile", GetLastError());
}

}  // namespace orvena::render
