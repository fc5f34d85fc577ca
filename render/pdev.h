// The device record (`PDEV`) the driver keeps per printer device context: the three
// card rasters, the card settings taken from "OrvenaData", the parser states of the
// drawing hooks, the merged device mode and the private copy of the data file, which
// follows the record and its halftone area in the same block.
#pragma once

#include "platform/base/win32-types.h"
#include "platform/gdi/winddi.h"
#include "render/plot-devmode.h"
#include "render/plot-regdata.h"
#include "render/plotgpc.h"

namespace orvena::render {

// Card raster: one card side at 300 dpi, 24 bits, rows bottom-up.
constexpr LONG kCardLong = 1004;
constexpr LONG kCardShort = 640;
constexpr FLONG kCardHooks = 0x3A5EF;  // the thirteen drawing hooks of the table
constexpr DWORD kJobAborted = 0x80000000;
constexpr DWORD kHalftoneAreaSize = 28;  // DRVHTINFO: reserved, not used

// The settings of one card side (and, for the current side, the device orientation).
struct SIDEDATA {
  WORD TypeOfRibbon;  // 0 K, 1 YMCKO, 2 YMCKOK, 5 YMC, 8 KO
  WORD Rotate180;
  BYTE Sharpness;
  BYTE Luminosity;
  BYTE Contrast;
  BYTE KDither;
  BYTE BlackMode;
  BYTE OverlayMode;  // traced as "PolishMode"
  WCHAR MaskPath[MAX_PATH];
  BYTE AreaUnits;
  WORD AreaX0, AreaX1, AreaY0, AreaY1;
  BYTE BlackSensibility;
  BYTE PolishSensibility;
};

struct PDEV {
  char BegID[4];  // "Plot"
  DWORD SizePDEV;
  DWORD JobFlags;
  HDEV hpdev;
  HSURF hsurf;
  HSURF hsurfText;
  HSURF hsurfScratch;
  BYTE InputType;
  BYTE OutputType;
  WORD PageCount;
  DWORD Flags;
  DWORD CardType;
  BYTE ChipKind;
  BYTE ChipPending;
  BYTE ChipParse;
  BYTE TrackMarks[kMarkerCount][20];
  BYTE MagHeadType;
  char TrackData[3][128];
  BYTE MagParse;
  BYTE MagCount;
  BYTE MagTrack;
  SIDEDATA Cur;
  WORD Landscape;  // 1 landscape, 0 portrait; per device
  SIDEDATA Recto;
  SIDEDATA Verso;
  DWORD BlackBack;
  LONG TotalPages;
  DWORD JobId;
  SURFOBJ* LastSurface;
  HANDLE hPrinter;
  PLOTDEVMODE PlotDM;
  DWORD PanelUsed[2][5];
  HPALETTE hPalDefault;
  PPDATA PPData;
  PLOTGPC* pPlotGPC;
  FORMSIZE CurForm;
  PAPERINFO CurPaper;
  char EndID[4];  // "PDEV"
};
static_assert((sizeof(PDEV) + kHalftoneAreaSize) % alignof(PLOTGPC) == 0, "the data-file copy must be aligned");

// The device record of a surface an entry point received: checked marks and size, the
// surface kept as LastSurface; NULL (ERROR_INVALID_HANDLE) when the marks are wrong, and
// NULL with JobFlags bit 31 set when the engine reports the job aborted.
PDEV* pdev_from_surface(SURFOBJ* pso);

// The start shared by a new device: merged device mode, orientation, card settings,
// capabilities. queue names the printer the settings belong to.
BOOL CommonStartPDEV(PDEV* pdev, DEVMODEW* pdmIn, LPCWSTR queue, ULONG cPatterns, HSURF* phsurfPatterns,
                     ULONG cjGdiInfo, ULONG* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo);

// The capability records, filled for the device and copied up to the engine's size.
void fill_gdi_info(const PDEV* pdev, ULONG cj, ULONG* out);
BOOL fill_dev_info(PDEV* pdev, ULONG cj, DEVINFO* out);

// Copies the card settings into the record (feed, card, options, both sides, markers).
void take_settings(PDEV* pdev, const ORVENADATA& settings);

// The overlay mask paths of the two sides from the queue's printer data.
void read_mask_paths(PDEV* pdev);

}  // namespace orvena::render

// The entry points the engine calls.
extern "C" {
__attribute__((visibility("default"))) BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf,
                                                               PDWORD pcbNeeded);
__attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
__attribute__((visibility("default"))) void DrvDisableDriver();
}
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
