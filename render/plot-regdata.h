// The five printer-data values that override parts of the data file for one queue:
// colour information, device pels, halftone pattern size, the installed form and the
// printer-properties data.
#pragma once

#include "platform/base/win32-types.h"
#include "render/plot-devmode.h"
#include "render/plotgpc.h"

namespace orvena::render {

enum PlotRegValue : DWORD { kRegColorInfo, kRegDevPelsDPI, kRegHTPatternSize, kRegInstalledForm, kRegPtrPropData };

// Printer-properties data: flags (masked to 3 bits) and a value nobody reads.
struct PPDATA {
  WORD Flags;
  WORD NotUsed;
};
static_assert(sizeof(PPDATA) == 4);

// Reads one value into dest (exactly its size, binary type); a value that fails leaves
// dest as it was.
BOOL GetPlotRegData(HANDLE hPrinter, void* dest, DWORD index);

// Reads all five into their places; the printer-properties flags are then masked with 7.
void read_plot_overrides(HANDLE hPrinter, PLOTGPC* gpc, FORMSIZE* form, PPDATA* ppdata);

}  // namespace orvena::render
