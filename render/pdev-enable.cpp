// The device's lifecycle: enable (data file, record, overrides), the common start
// (device mode, orientation, card settings, capabilities), complete, reset, disable.
#include <cstring>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/memory.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winspool.h"
#include "render/pdev.h"
#include "render/plotgpc-cache.h"
#include "render/settings-load.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// The card settings to start from: the input device mode's own record when it carries
// one whole, else an empty record; the queue's name where the record names no printer.
ORVENADATA starting_settings(const DEVMODEW* pdmIn, LPCWSTR queue) {
  ORVENADATA settings{};
  // The private part is read only when dmDriverExtra can hold all of it; it starts right after the
  // public part, at offset dmSize, and is copied into `in` from PrivID on. A mismatching PrivID
  // leaves the zeroed record.
  if (pdmIn && pdmIn->dmDriverExtra >= kPlotDmPrivateSize) {
    PLOTDEVMODE in;
    std::memcpy(&in.PrivID, reinterpret_cast<const BYTE*>(pdmIn) + pdmIn->dmSize, kPlotDmPrivateSize);
    if (in.PrivID == kPlotDmPrivateId) settings = in.settings;
  }
  // Terminates the name even when the input record filled it to the end, so the emptiness test and
  // later reads stay inside the array.
  settings.PrinterName[MAX_PATH - 1] = 0;
  if (settings.PrinterName[0] == 0 && queue) wide_copy(settings.PrinterName, MAX_PATH, queue);
  return settings;
}

}  // namespace

// The per-side tables list Recto before Verso and are indexed by kFront and kBack. The areas are
// read in the order X0, X1, Y0, Y1, not as corner pairs.
void take_settings(PDEV* pdev, const ORVENADATA& s) {
  pdev->InputType = s.InputType;
  pdev->OutputType = s.OutputType;
  pdev->CardType = s.CardType;
  pdev->Flags = s.Flags;
  pdev->Cur.TypeOfRibbon = s.TypeOfRibbon;
  SIDEDATA* sides[2] = {&pdev->Recto, &pdev->Verso};
  const WORD ribbons[2] = {s.TypeOfRibbonRecto, s.TypeOfRibbonVerso};
  const BYTE units[2] = {s.AreaUnitsFront, s.AreaUnitsBack};
  const WORD* areas[2] = {s.AreaFront, s.AreaBack};
  for (int side : {kFront, kBack}) {
    SIDEDATA& d = *sides[side];
    d.TypeOfRibbon = ribbons[side];
    d.Rotate180 = s.Rotate180[side];
    d.Sharpness = s.Sharpness[side];
    d.Luminosity = s.Luminosity[side];
    d.Contrast = s.Contrast[side];
    d.KDither = s.KDither[side];
    d.BlackMode = s.BlackMode[side];
    d.OverlayMode = s.OverlayMode[side];
    d.AreaUnits = units[side];
    d.AreaX0 = areas[side][0];
    d.AreaX1 = areas[side][1];
    d.AreaY0 = areas[side][2];
    d.AreaY1 = areas[side][3];
    d.BlackSensibility = s.BlackSensibility[side];
    d.PolishSensibility = s.PolishSensibility[side];
  }
  pdev->BlackBack = s.BlackBack;
  pdev->ChipKind = s.ChipKind;
  pdev->MagHeadType = s.MagHeadType;
  for (int i = 0; i < kMarkerCount; ++i) std::memcpy(pdev->TrackMarks[i], s.Markers[i], sizeof pdev->TrackMarks[i]);
  // The chip parser state is cleared on every start, so nothing pending from an earlier settings
  // load survives.
  pdev->ChipPending = 0;
  pdev->ChipParse = 0;
}

// A value that is missing, fails to read or is not a string is skipped, and that side's MaskPath
// keeps what it held. An expandable string is copied as stored, without expanding.
void read_mask_paths(PDEV* pdev) {
  const struct {
    const WCHAR* name;
    SIDEDATA* side;
  } masks[] = {{u"overlay_mask_front", &pdev->Recto}, {u"overlay_mask_back", &pdev->Verso}};
  for (const auto& m : masks) {
    WCHAR path[MAX_PATH] = {};
    DWORD type = 0, got = 0;
    DWORD result = GetPrinterDataW(pdev->hPrinter, m.name, &type, reinterpret_cast<BYTE*>(path), sizeof path, &got);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) continue;
    // The data may fill the whole buffer with no terminator, so the last character is forced to
    // zero before the copy.
    path[MAX_PATH - 1] = 0;
    std::memcpy(m.side->MaskPath, path, sizeof path);
    dbg_print("<808080>%ws: \"%ws\"\n", m.name, m.side->MaskPath);
  }
}

BOOL CommonStartPDEV(PDEV* pdev, DEVMODEW* pdmIn, LPCWSTR queue, ULONG cPatterns, HSURF* phsurfPatterns,
                     ULONG cjGdiInfo, ULONG* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo) {
  dbg_print("<B75727><b>CommonStartPDEV()\n");
  // Errors from merging the device mode are only traced; the start goes on with whatever
  // ValidateSetPLOTDM left in PlotDM.
  DWORD errors = ValidateSetPLOTDM(pdev->hPrinter, pdev->pPlotGPC, pdev->PlotDM.dm.dmDeviceName, pdmIn, &pdev->PlotDM,
                                   &pdev->CurPaper);
  if (errors) dbg_print("CommonStartPDEV: ValidateSetPLOTDM() ErrBits=%08lx", errors);
  // Portrait only when the input is long enough to hold dmOrientation, flags it, and asks for
  // portrait. A null input or any other case gives landscape. This must come before fill_gdi_info,
  // whose resolution depends on it.
  pdev->Landscape = pdmIn && pdmIn->dmSize >= offsetof(DEVMODEW, dmOrientation) + sizeof(short) &&
                            (pdmIn->dmFields & DM_ORIENTATION) && pdmIn->dmOrientation == DMORIENT_PORTRAIT
                        ? 0
                        : 1;

  ORVENADATA settings = starting_settings(pdmIn, queue);
  // A successful load replaces the record from the input device mode. Otherwise Load_Default is
  // applied to the same record, which may already hold the input's values and printer name.
  if (Load_Settings(pdev->hPrinter, &settings)) {
    dbg_print("CommonStart: Load_Settings return TRUE\n");
  } else {
    Load_Default(&settings);
    dbg_print("CommonStart: Load_Default\n");
  }
  take_settings(pdev, settings);
  // Kept whole: every job start maps the overlay settings and asks the ribbon from it.
  pdev->PlotDM.settings = settings;
  read_mask_paths(pdev);
  dbg_print("<808080>CommonStart: InputType %d, OutputType %d\n", pdev->InputType, pdev->OutputType);

  // The engine's buffers are optional; each is filled only when given. The sizes cap how much is
  // copied.
  if (pGdiInfo) fill_gdi_info(pdev, cjGdiInfo, pGdiInfo);
  // Only a failure to create the palette fails the start; the caller then frees the block.
  if (pDevInfo && !fill_dev_info(pdev, cjDevInfo, pDevInfo)) {
    dbg_print("<FF0000><b>CommonStartPDEV() return FALSE\n");
    return FALSE;
  }
  // No pattern surfaces are provided: cPatterns null handles are handed back.
  if (phsurfPatterns) std::memset(phsurfPatterns, 0, sizeof(HSURF) * cPatterns);
  dbg_print("<B75727><b>CommonStartPDEV() return TRUE\n");
  return TRUE;
}

}  // namespace orvena::render

using namespace orvena::render;

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV, LPWSTR pwszDeviceName, HANDLE hDriver) {
  // The data file comes with the printer's driver information, kept while the path is used.
  DWORD needed = 0;
  // The first call only learns the needed size. The second call is made only when that size covers
  // a DRIVER_INFO_2W, so a failed lookup leaves info null.
  GetPrinterDriverW(hDriver, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> driver(needed);
  const DRIVER_INFO_2W* info = nullptr;
  if (needed >= sizeof(DRIVER_INFO_2W) && GetPrinterDriverW(hDriver, nullptr, 2, driver.data(), needed, &needed))
    info = reinterpret_cast<const DRIVER_INFO_2W*>(driver.data());
  LPCWSTR data_file = info ? info->pDataFile : nullptr;

  // A null device mode is only traced; CommonStartPDEV then falls back to landscape and stored or
  // default settings.
  if (!pdm) dbg_print("<FF0000>DrvEnablePDEV(): null pPlotDMIn\n");
  dbg_print(
      "<b>DrvEnablePDEV():</> output loc \"%ws\", devname \"%ws\"\n\t\t\tpatterns %d, GDIINFO size %d, DEVINFO size "
      "%d\n\t\t\tdata file \"%ws\"\n",
      pwszLogAddress, pwszDeviceName, cPat, cjCaps, cjDevInfo, data_file);
  if (pdm)
    dbg_print(
        "\tDEVMODEW size: %d(dmSize) + %d(dmDriverExtra), true priv size %d, dmFields %x, dmCollate %x. "
        "dmCopies %x\n",
        pdm->dmSize, pdm->dmDriverExtra, kPlotDmPrivateSize, pdm->dmFields, pdm->dmCollate, pdm->dmCopies);
  // Without a data file nothing is allocated and no cached copy is taken.
  if (!data_file || !data_file[0]) {
    dbg_print("<FF0000>DrvEnablePDEV() returns ko: pwszDataFile is null\n");
    return nullptr;
  }
  // The cached copy is held until UnGetCachedPlotGPC, which both the failure path and the success
  // path below call exactly once.
  PLOTGPC* cached = GetCachedPlotGPC(data_file);
  if (!cached) {
    dbg_print("<FF0000>DrvEnablePDEV() returns ko: GetCachedPlotGPC(%ws) failed\n", data_file);
    return nullptr;
  }
  // One block holds the record, the halftone area and the private data-file copy, in that order.
  // Freeing pdev frees all three.
  const SIZE_T total = sizeof(PDEV) + kHalftoneAreaSize + cached->cjThis + cached->SizeExtra;
  dbg_print(
      "DrvEnablePDEV(): PPDEV allocated: sizeof(PDEV) %x + sizeof(DRVHTINFO) %x + pPlotGPC->cjThis %x + "
      "pPlotGPC->SizeExtra %x = %x\n",
      DWORD(sizeof(PDEV)), kHalftoneAreaSize, cached->cjThis, cached->SizeExtra, DWORD(total));
  // LPTR gives zeroed memory, so handles such as hPalDefault and the surfaces start null; the
  // later delete checks rely on that.
  auto* pdev = static_cast<PDEV*>(LocalAlloc(LPTR, total));
  if (!pdev) {
    UnGetCachedPlotGPC(cached);
    dbg_print("<FF0000>DrvEnablePDEV() returns ko: LocalAlloc(PDEV+DRVHTINFO+pPlotGPC) failed.\n");
    return nullptr;
  }
  pdev->hPrinter = hDriver;
  pdev->SizePDEV = sizeof(PDEV);
  // These marks and SizePDEV are what pdev_from_surface checks before trusting a surface's device.
  std::memcpy(pdev->BegID, "Plot", 4);
  std::memcpy(pdev->EndID, "PDEV", 4);
  // The copy keeps its areas as offsets from its own start, so it needs no rebasing.
  pdev->pPlotGPC = reinterpret_cast<PLOTGPC*>(reinterpret_cast<BYTE*>(pdev) + sizeof(PDEV) + kHalftoneAreaSize);
  std::memcpy(pdev->pPlotGPC, cached, plotgpc_size(cached));
  UnGetCachedPlotGPC(cached);

  // The default form is set first so that read_plot_overrides can adjust it.
  GetDefaultPlotterForm(pdev->pPlotGPC, &pdev->CurForm);
  pdev->PPData.Flags = 7;
  read_plot_overrides(pdev->hPrinter, pdev->pPlotGPC, &pdev->CurForm, &pdev->PPData);
  // The device name must be in place before CommonStartPDEV, which passes it to ValidateSetPLOTDM;
  // DrvResetPDEV later compares it.
  if (pwszDeviceName) wide_copy(pdev->PlotDM.dm.dmDeviceName, CCHDEVICENAME, pwszDeviceName);

  // Without an input device mode the device starts from the driver's default one, so
  // the engine always gets capabilities and the settings are always read.
  if (!CommonStartPDEV(pdev, pdm, pwszDeviceName, cPat, phsurfPatterns, cjCaps, pdevcaps, cjDevInfo, pdi)) {
    // On failure the block and any palette it holds are released, so the engine gets nothing to
    // disable.
    if (pdev->hPalDefault) EngDeletePalette(pdev->hPalDefault);
    LocalFree(pdev);
    return nullptr;
  }
  dbg_print("<158015>DrvEnablePDEV() returns %x\n", DWORD(reinterpret_cast<UINT_PTR>(pdev)));
  return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  dbg_print("<b>DrvCompletePDEV()</>: dhpdev %x, hpdev %x\n", DWORD(reinterpret_cast<UINT_PTR>(dhpdev)),
            DWORD(reinterpret_cast<UINT_PTR>(hdev)));
  // DrvEnableSurface associates the drawing surface with this handle, so this must run before the
  // surface is enabled.
  reinterpret_cast<PDEV*>(dhpdev)->hpdev = hdev;
  dbg_print("<158015>CompletePDEV: done!\n");
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  dbg_print("<b>DrvResetPDEV()\n");
  auto* old_pdev = reinterpret_cast<PDEV*>(dhpdevOld);
  auto* new_pdev = reinterpret_cast<PDEV*>(dhpdevNew);
  // Devices are compatible only with the same driver version and device name. Otherwise the reset
  // fails with ERROR_INVALID_PARAMETER.
  if (old_pdev->PlotDM.dm.dmDriverVersion != new_pdev->PlotDM.dm.dmDriverVersion ||
      wide_compare(old_pdev->PlotDM.dm.dmDeviceName, new_pdev->PlotDM.dm.dmDeviceName) != 0) {
    dbg_print("<FF0000>DrvResetPDEV() returns FALSE: Incompatible PLOTDEVMODE\n");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the page count carries over to the new device.
  new_pdev->PageCount = old_pdev->PageCount;
  dbg_print("<158015>return TRUE\n");
  return TRUE;
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  dbg_print("<b>DrvDisablePDEV()\n");
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  // The surfaces are released separately by DrvDisableSurface; here go the palette and the single
  // block, which includes the data-file copy.
  if (pdev->hPalDefault) EngDeletePalette(pdev->hPalDefault);
  LocalFree(pdev);
  dbg_print("<158015>DrvDisablePDEV() done\n");
}
