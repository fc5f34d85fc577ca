// The driver's device mode (`PLOTDEVMODE`, 1128 bytes): the public device mode, then a
// private area of 908 bytes holding the colour adjustment and the card settings record;
// the forms of the data file; and building a device's merged device mode from the
// built-in default, the printer's default device mode and the application's.
#pragma once

#include <cstddef>

#include "platform/base/win32-types.h"
#include "platform/spooler/winspool.h"
#include "render/plotgpc.h"
#include "render/settings-record.h"

namespace orvena::render {

constexpr DWORD kPlotDmPrivateId = 0x5045444D;  // the characters "MDEP" in memory order
constexpr DWORD kPlotDmPrivateVersion = 0x1000;
constexpr WORD kPlotDmPrivateSize = 908;
constexpr DWORD kPlotDmDriverVersion = 0x500;
constexpr DWORD kPlotDmPrivateMerged = 0x8000;  // cleared after every merge

// Error bits of a merge.
constexpr DWORD kMergeBadOrientation = 0x1;
constexpr DWORD kMergeBadColorAdjustment = 0x20000000;
constexpr DWORD kMergeNoOutput = 0xFFFFFFFF;

static_assert(sizeof(COLORADJUSTMENT) == 24);

struct PLOTDEVMODE {
  DEVMODEW dm;
  DWORD PrivID;
  DWORD PrivVer;
  DWORD dwFlags;
  COLORADJUSTMENT ca;
  ORVENADATA settings;
};
static_assert(sizeof(PLOTDEVMODE) == 1128);
static_assert(offsetof(PLOTDEVMODE, settings) == 1128 - kSettingsSize);

// A form's size and imageable area (88 bytes), thousandths of a millimetre.
struct FORMSIZE {
  WCHAR Name[32];
  SIZEL Size;
  RECTL ImageableArea;
};
static_assert(sizeof(FORMSIZE) == 88);

// Paper size and imageable area filled by the device-mode validation.
struct PAPERINFO {
  SIZEL Size;
  RECTL ImageArea;
};

// The built-in default device mode (device name "A4" until SetDefaultPLOTDM names it).
const PLOTDEVMODE& default_plotdevmode();
// Checks a colour adjustment; bad fields take their defaults (a wrong size: the whole
// record). FALSE when anything was replaced.
BOOL check_color_adjustment(COLORADJUSTMENT* ca);

void GetDefaultPlotterForm(const PLOTGPC* gpc, FORMSIZE* form);
void SetDefaultPLOTDM(HANDLE hPrinter, PLOTGPC* gpc, LPCWSTR device_name, PLOTDEVMODE* out, PAPERINFO* paper);
// Lays `from` (a device mode of any size: dmSize public bytes and dmDriverExtra private
// bytes) over `to`; returns the error bits.
DWORD MergePLOTDM(HANDLE hPrinter, const PLOTGPC* gpc, const DEVMODEW* from, PLOTDEVMODE* to, PAPERINFO* paper);
DWORD ValidateSetPLOTDM(HANDLE hPrinter, PLOTGPC* gpc, LPCWSTR device_name, const DEVMODEW* app, PLOTDEVMODE* out,
                        PAPERINFO* paper);

}  // namespace orvena::render
