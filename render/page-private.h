// What the steps of a page's composition share: the side, its rasters, the scan order,
// the masking rectangles and the job's writer.
#pragma once

#include "render/job-commands.h"
#include "render/page-area.h"
#include "render/panel-compose.h"

namespace orvena::render {

struct PageContext {
  PDEV* pdev = nullptr;
  int side = 0;  // 0 front, 1 back
  bool double_sided = false;
  BYTE* raster = nullptr;  // the side's card raster, rows bottom-up
  int width = 0;
  int height = 0;
  const BYTE* text = nullptr;  // the text surface, same size; nullptr when it has none
  ScanOrder order;
  PanelRect direct;  // the side's area rectangle (valid when has_area)
  PanelRect turned;  // the same, turned by 180 degrees
  bool has_area = false;
  bool pixmask = false;  // pixels inside the rectangle take no colour and no black
  PanelWriter writer{};

  // The rectangle of the scan's row of the order table, or nullptr without masking.
  PixelMask mask() const { return pixmask ? (order.rotate180 ? &turned : &direct) : nullptr; }
  DWORD* used() const { return pdev->PanelUsed[side]; }
};

// Panel flags of PanelUsed.
enum UsedPanel : int { kUsedY = 0, kUsedM = 1, kUsedC = 2, kUsedK = 3, kUsedO = 4 };

// Downloads a coded bit panel (0 K, 1 O) and prints it; the failure traces are those of
// the YMCKO ribbon's K and O.
BOOL send_bit_panel(const PageContext& page, int panel, const BitPanel& coded, const char* download_failed,
                    const char* print_failed);

// The side's colour, black and overlay panels for the ribbons with colour (YMCKO, YMC)
// and for the black-only ribbons (K, KO). TRUE when the panels went out.
BOOL send_ymcko(PageContext& page);
BOOL send_ymc(PageContext& page);
BOOL send_black(PageContext& page, bool with_overlay);

// The overlay of a YMCKO or KO side by the working overlay code. YMCKO masks scan the
// whole card in its fixed order; KO masks scan the side's surface.
BOOL send_overlay(PageContext& page, bool ymcko);

// The end of a side: the card end after a back side or a single-sided front, and the
// OUTPUT trace of the ribbon.
BOOL end_side(PageContext& page, WORD ribbon);

}  // namespace orvena::render
