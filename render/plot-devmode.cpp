// Building the device's device mode: the built-in default, the merge of a printer's or
// an application's device mode over it, and the colour adjustment check.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "render/plot-devmode.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// The default colour adjustment, used by make_default and by check_color_adjustment.
// check_color_adjustment takes all of it for a wrongly sized record and single fields of it as
// fallbacks. Its first value equals sizeof(COLORADJUSTMENT), so it passes its own size check.
constexpr COLORADJUSTMENT kDefaultColorAdjustment = {24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};

// Builds the record that default_plotdevmode hands out: a landscape custom-size page (dmPaperSize
// 0, length 2794 and width 2159 tenths of a millimetre), one copy at 100 percent, in colour and
// simplex. The private area carries the driver's ID, version and size, the three things
// MergePLOTDM checks before it takes a private area.
PLOTDEVMODE make_default() {
  PLOTDEVMODE d{};
  wide_copy(d.dm.dmDeviceName, CCHDEVICENAME, u"A4");
  d.dm.dmSpecVersion = 0x401;
  d.dm.dmDriverVersion = kPlotDmDriverVersion;
  // dmSize counts only the public part; the private area is counted apart by dmDriverExtra, and
  // MergePLOTDM uses both to find where each part starts.
  d.dm.dmSize = sizeof(DEVMODEW);
  d.dm.dmDriverExtra = kPlotDmPrivateSize;
  d.dm.dmFields = DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES | DM_PRINTQUALITY | DM_COLOR |
                  DM_DUPLEX | DM_ICMMETHOD;
  d.dm.dmOrientation = DMORIENT_LANDSCAPE;
  d.dm.dmPaperSize = 0;
  d.dm.dmPaperLength = 2794;
  d.dm.dmPaperWidth = 2159;
  d.dm.dmScale = 100;
  d.dm.dmCopies = 1;
  d.dm.dmDefaultSource = 0;
  d.dm.dmPrintQuality = -4;
  d.dm.dmColor = DMCOLOR_COLOR;
  d.dm.dmDuplex = DMDUP_SIMPLEX;
  wide_copy(d.dm.dmFormName, CCHFORMNAME, u"Letter");
  d.dm.dmPelsWidth = 1004;
  d.dm.dmPelsHeight = 640;
  d.dm.dmICMMethod = 2;
  d.PrivID = kPlotDmPrivateId;
  d.PrivVer = kPlotDmPrivateVersion;
  d.dwFlags = 1;
  d.ca = kDefaultColorAdjustment;
  return d;
}

// Maps a public size to its spec version: a 188-byte public part reports 0x320 and a 220-byte one
// 0x401. Any other size keeps the version the record already holds.
WORD spec_version_of(const DEVMODEW& dm) {
  switch (dm.dmSize) {
    case 188: return 0x320;
    case 212: return 0x400;
    case 220: return 0x401;
    default: return dm.dmSpecVersion;
  }
}

// Inclusive test: true only below low or above high, so both bounds are accepted.
bool outside(LONG value, LONG low, LONG high) { return value < low || value > high; }

}  // namespace

// A function-local static, so the default is built on the first call and every later caller shares
// the same read-only record.
const PLOTDEVMODE& default_plotdevmode() {
  static const PLOTDEVMODE kDefault = make_default();
  return kDefault;
}

// A size mismatch replaces the entire record. Otherwise each field is tested alone and only the
// failing ones are reset.
BOOL check_color_adjustment(COLORADJUSTMENT* ca) {
  if (ca->caSize != sizeof(COLORADJUSTMENT)) {
    *ca = kDefaultColorAdjustment;
    return FALSE;
  }
  const COLORADJUSTMENT& d = kDefaultColorAdjustment;
  BOOL ok = TRUE;
  // Each bad flag is worked out from the field's old value before the call, so a field is replaced
  // only when its own test fails, and ok remembers that one did. Example: caRedGamma 1000 is below
  // 1344, so it takes the default while the rest are kept, and the result is FALSE.
  auto fix = [&ok](auto& field, auto fallback, bool bad) {
    if (!bad) return;
    field = fallback;
    ok = FALSE;
  };
  fix(ca->caIlluminantIndex, d.caIlluminantIndex, ca->caIlluminantIndex >= 9);
  fix(ca->caRedGamma, d.caRedGamma, outside(ca->caRedGamma, 1344, 65000));
  fix(ca->caGreenGamma, d.caGreenGamma, outside(ca->caGreenGamma, 1344, 65000));
  fix(ca->caBlueGamma, d.caBlueGamma, outside(ca->caBlueGamma, 1344, 65000));
  // Only an upper bound is tested here, so any value from 0 to 4000 is kept.
  fix(ca->caReferenceBlack, d.caReferenceBlack, ca->caReferenceBlack > 4000);
  fix(ca->caReferenceWhite, d.caReferenceWhite, outside(ca->caReferenceWhite, 6000, 10000));
  fix(ca->caContrast, d.caContrast, outside(ca->caContrast, -100, 100));
  fix(ca->caBrightness, d.caBrightness, outside(ca->caBrightness, -100, 100));
  fix(ca->caColorfulness, d.caColorfulness, outside(ca->caColorfulness, -100, 100));
  fix(ca->caRedGreenTint, d.caRedGreenTint, outside(ca->caRedGreenTint, -100, 100));
  return ok;
}

void SetDefaultPLOTDM(HANDLE, PLOTGPC* gpc, LPCWSTR device_name, PLOTDEVMODE* out, PAPERINFO* paper) {
  dbg_print("<DD0099>SetDefaultPLOTDM(%ws)\n", device_name);
  WCHAR name[CCHDEVICENAME] = {};
  // The name must fit with its terminator. A longer one is rejected, name stays all zeros, and the
  // device mode gets an empty device name.
  if (device_name && device_name[0]) {
    if (wide_length(device_name) + 1 > CCHDEVICENAME) {
      dbg_print("<FF0000>SetDefaultPLOTDM(): DeviceName is longer than buffer size.\n");
    } else {
      // An accepted name is also written back, narrowed, into gpc->DeviceName.
      wide_copy(name, CCHDEVICENAME, device_name);
      narrow_low_bytes(gpc->DeviceName, sizeof gpc->DeviceName, name);
    }
  } else {
    dbg_print("<FF0000>no DeviceName passed, using GPC's '%hs'", gpc->DeviceName);
    // The block's DeviceName may fill its field with no terminator, so strnlen keeps the read
    // inside the field.
    std::u16string wide = widen_bytes(std::string(gpc->DeviceName, strnlen(gpc->DeviceName, sizeof gpc->DeviceName)));
    wide_copy(name, CCHDEVICENAME, wide.c_str());
  }
  *out = default_plotdevmode();
  dbg_print("\tdmCopies %d\n", out->dm.dmCopies);
  std::memcpy(out->dm.dmDeviceName, name, sizeof name);
  dbg_print("\tpPlotDM->dm.dmDeviceName: %ws\n", out->dm.dmDeviceName);
  // The scale stays 100 unless the device's maximum, capped at 10000, is lower: MaxScale 50 gives
  // dmScale 50. A MaxScale of 0 drops DM_SCALE instead.
  if (gpc->MaxScale == 0)
    out->dm.dmFields &= ~DM_SCALE;
  else
    out->dm.dmScale = std::min<short>(out->dm.dmScale, static_cast<short>(std::min<WORD>(gpc->MaxScale, 10000)));
  if (gpc->MaxQuality == 0) out->dm.dmFields &= ~DM_PRINTQUALITY;
  if (gpc->Flags & kGpcDraftQuality) out->dm.dmPrintQuality = -2;

  // The page then changes from the default's custom size to the Letter form: the length and width
  // bits are cleared and the paper-size and form-name bits are set.
  out->dm.dmFields = (out->dm.dmFields & ~(DM_PAPERLENGTH | DM_PAPERWIDTH)) | DM_PAPERSIZE | DM_FORMNAME;
  out->dm.dmPaperSize = 1;
  // The sizes are kept in thousandths of a millimetre and the device mode holds tenths, so adding
  // 50 and dividing by 100 rounds: 215900 gives 2159 and 279400 gives 2794.
  out->dm.dmPaperWidth = (215900 + 50) / 100;
  out->dm.dmPaperLength = (279400 + 50) / 100;
  std::memset(out->dm.dmFormName, 0, sizeof out->dm.dmFormName);
  wide_copy(out->dm.dmFormName, CCHFORMNAME, u"Letter");
  // paper is optional. When given, it gets the same Letter size, with the imageable area covering
  // the whole sheet.
  if (paper) {
    paper->Size = SIZEL{215900, 279400};
    paper->ImageArea = RECTL{0, 0, 215900, 279400};
  }
}

DWORD MergePLOTDM(HANDLE, const PLOTGPC* gpc, const DEVMODEW* from, PLOTDEVMODE* to, PAPERINFO*) {
  // Missing pointers return 0, the same as a merge with no errors, and `to` is left untouched.
  if (!from || !to || !gpc) {
    dbg_print("<FF0000>MergePLOTDM() bad parameters\n");
    return 0;
  }
  // The result: a copy of `to` with `from` laid over it, each part no longer than
  // either side says it is, so a short device mode is never read past its end.
  PLOTDEVMODE result = *to;
  // Example: merging a 188-byte device mode into a full-sized one copies 188 bytes, and the
  // remaining public fields of result still come from `to`.
  const SIZE_T public_bytes = std::min<SIZE_T>({from->dmSize, to->dm.dmSize, sizeof(DEVMODEW)});
  std::memcpy(&result.dm, from, public_bytes);
  // The source's private area starts right after its own public part, at from + from->dmSize. It
  // lands at sizeof(DEVMODEW) in result, where PLOTDEVMODE's private fields begin.
  const SIZE_T private_bytes = std::min<SIZE_T>({from->dmDriverExtra, to->dm.dmDriverExtra, kPlotDmPrivateSize});
  std::memcpy(reinterpret_cast<BYTE*>(&result) + sizeof(DEVMODEW), reinterpret_cast<const BYTE*>(from) + from->dmSize,
              private_bytes);
  // These header fields must describe `to`, not the source, so they are taken back from `to`; the
  // spec version is worked out from to's size.
  result.dm.dmSpecVersion = spec_version_of(to->dm);
  result.dm.dmDriverVersion = to->dm.dmDriverVersion;
  result.dm.dmSize = to->dm.dmSize;
  result.dm.dmDriverExtra = to->dm.dmDriverExtra;

  DWORD errors = 0;
  // The bits here are the ones the source set. Only the settings below reach `to`, each only when
  // its bit is set, and the rest of result is thrown away.
  const DWORD fields = result.dm.dmFields;
  if (fields & DM_ORIENTATION) {
    if (result.dm.dmOrientation == DMORIENT_PORTRAIT || result.dm.dmOrientation == DMORIENT_LANDSCAPE) {
      const bool portrait = result.dm.dmOrientation == DMORIENT_PORTRAIT;
      to->dm.dmOrientation = result.dm.dmOrientation;
      // A valid orientation also turns the page into a custom size, with width and length swapped
      // between portrait and landscape. Any other orientation value leaves `to` unchanged and sets
      // an error bit.
      to->dm.dmPaperSize = 0;
      to->dm.dmPaperWidth = portrait ? 541 : 850;
      to->dm.dmPaperLength = portrait ? 850 : 541;
      to->dm.dmFields |= DM_ORIENTATION | DM_PAPERLENGTH | DM_PAPERWIDTH;
    } else {
      errors |= kMergeBadOrientation;
    }
  }
  if (fields & DM_SCALE) {
    to->dm.dmScale = result.dm.dmScale;
    to->dm.dmFields |= DM_SCALE;
  }
  if (fields & DM_COPIES) {
    to->dm.dmCopies = result.dm.dmCopies;
    to->dm.dmFields |= DM_COPIES;
    dbg_print("<i>MergePLOTDM(): output copies %d\n", to->dm.dmCopies);
  }
  if (fields & DM_PRINTQUALITY) {
    to->dm.dmPrintQuality = result.dm.dmPrintQuality;
    to->dm.dmFields |= DM_PRINTQUALITY;
  }
  if (fields & DM_COLOR) {
    to->dm.dmColor = result.dm.dmColor;
    to->dm.dmFields |= DM_COLOR;
  }
  // The private part is taken only when the source carries exactly this driver's private size, ID
  // and version. Otherwise `to` keeps its own colour adjustment and flags.
  if (from->dmDriverExtra == kPlotDmPrivateSize && result.PrivID == kPlotDmPrivateId &&
      result.PrivVer == kPlotDmPrivateVersion) {
    to->ca = result.ca;
    // With kGpcKeepPrivateFlag the source's low two bits are kept and bit 0 is forced on; without
    // it only bit 0 is taken. Source flags of 2 give 3 in the first case and 0 in the second.
    to->dwFlags = (gpc->Flags & kGpcKeepPrivateFlag) ? (result.dwFlags & 3) | 1 : result.dwFlags & 1;
    // Bad fields are reset to their defaults inside `to` itself, and the merge still reports an
    // error bit.
    if (!check_color_adjustment(&to->ca)) {
      errors |= kMergeBadColorAdjustment;
      dbg_print("<FF0000>MergePLOTDM: invalid coloradjusment data");
    }
  } else {
    dbg_print("<FF0000>PlotDMIn INVALID\n");
  }
  to->dwFlags &= ~kPlotDmPrivateMerged;
  if (errors) dbg_print("<FF0000><i>MergePLOTDM() found errors\n");
  return errors;
}

DWORD ValidateSetPLOTDM(HANDLE hPrinter, PLOTGPC* gpc, LPCWSTR device_name, const DEVMODEW* app, PLOTDEVMODE* out,
                        PAPERINFO* paper) {
  // With every bit set, this result cannot be mistaken for the two merge error bits alone.
  if (!out || !gpc) return kMergeNoOutput;
  // With a device name, `out` is first reset to the default. Without one, whatever `out` already
  // holds is the base for both merges.
  if (device_name)
    SetDefaultPLOTDM(hPrinter, gpc, device_name, out, paper);
  else
    dbg_print("<i>pwDeviceName null\n");

  DWORD errors = 0;
  DWORD needed = 0, returned = 0;
  // The first call only reports the bytes needed for level 2. info stays null unless the buffer
  // holds at least one PRINTER_INFO_2W and the second call succeeds.
  GetPrinterW(hPrinter, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  const PRINTER_INFO_2W* info = nullptr;
  if (needed >= sizeof(PRINTER_INFO_2W) && GetPrinterW(hPrinter, 2, buffer.data(), needed, &returned))
    info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  if (info && info->pDevMode) {
    dbg_print("dmCopies from GetPrinter(2): %d!\n", info->pDevMode->dmCopies);
    // The queue's device mode is merged before the application's, so the application's settings
    // win where both set a field.
    errors = MergePLOTDM(hPrinter, gpc, info->pDevMode, out, paper);
  } else {
    dbg_print("<FF0000>ValidateSetPLOTDM(): can't get the PrintMan's DEVMODE");
    dbg_print("<FF0000>pPrinter2=%08lx, pDevMode=%08lx, cbNeed=%ld, cbRet=%ld, LastErr=%ld",
              DWORD(reinterpret_cast<UINT_PTR>(info)),
              DWORD(reinterpret_cast<UINT_PTR>(info ? info->pDevMode : nullptr)), needed, returned, GetLastError());
  }
  // When an application device mode is given, the error bits of that merge are what is returned.
  if (app) return MergePLOTDM(hPrinter, gpc, app, out, paper);
  return errors;
}

}  // namespace orvena::render
