// Reading "OrvenaData" and filling the defaults of the card settings record.
#include <cstring>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winspool.h"
#include "render/settings-load.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// Name of the binary printer-data value that holds the whole record.
constexpr const WCHAR* kSettingsValue = u"OrvenaData";

}  // namespace

// Uses the two-call pattern. The first call has no buffer, so a stored value answers
// ERROR_MORE_DATA with its size and type; any other result means there is nothing usable. The
// value is read only when it is exactly 872 bytes and REG_BINARY.
BOOL Load_Settings(HANDLE hPrinter, ORVENADATA* settings) {
  DWORD type = 0, size = 0;
  DWORD result = GetPrinterDataW(hPrinter, kSettingsValue, &type, nullptr, 0, &size);
  // ERROR_FILE_NOT_FOUND is a queue with no record stored, traced apart from other failures; both
  // return FALSE.
  if (result != ERROR_MORE_DATA) {
    if (result == ERROR_FILE_NOT_FOUND)
      dbg_print("<FF0000>Load_Settings(): GetPrinterData(%ls) not found\n", kSettingsValue);
    else
      dbg_print("<FF0000>Load_Settings(): 1^ GetPrinterData(%ls) failed, Error=%ld\n", kSettingsValue, result);
    return FALSE;
  }
  if (size != kSettingsSize) {
    dbg_print("<FF0000>Load_Settings(): GetPrinterData(%ls) Size != %ld (%ld)\n", kSettingsValue, kSettingsSize, size);
    return FALSE;
  }
  if (type != REG_BINARY) {
    dbg_print("<FF0000>GetPlotRegData: GetPrinterData(%ls) Type != REG_BINARY (%ld)\n", kSettingsValue, type);
    return FALSE;
  }
  // Read into a copy: the value may change between the two calls, and a failed or
  // different read must leave the caller's record as it was.
  ORVENADATA read{};
  DWORD got = 0;
  // Size and type are checked again because the value can change between the two calls.
  result = GetPrinterDataW(hPrinter, kSettingsValue, &type, reinterpret_cast<BYTE*>(&read), kSettingsSize, &got);
  if (result != ERROR_SUCCESS || got != kSettingsSize || type != REG_BINARY) {
    dbg_print("<FF0000>Load_Settings(): 2^ GetPrinterData(%ls) failed, Error=%ld\n", kSettingsValue, result);
    return FALSE;
  }
  dbg_print("READ '%ws' REG Data: Type=%ld, %ld bytes\n", kSettingsValue, type, got);
  // The printer name is opened and traced as text: keep it terminated whatever was stored.
  read.PrinterName[259] = 0;
  // Example: stored Flags 0x180 load as 0x80, while 0x188 keeps its double-sided bit.
  if (!(read.Flags & kFlagKeepDoubleSide)) read.Flags &= ~kFlagDoubleSided;
  *settings = read;
  return TRUE;
}

// The caller sets PrinterName before this call: it is terminated here, then traced and opened by
// ask_ribbon. Fields not named below, such as AreaFront and AreaBack, keep what they held.
void Load_Default(ORVENADATA* settings) {
  settings->PrinterName[259] = 0;
  dbg_print("Load_Default(%ws)\n", settings->PrinterName);
  settings->Unused520 = 0;
  settings->Unused528 = 1;
  settings->Flags = 0x40008F;
  settings->InputType = 0;
  settings->Flags &= ~kFlagDoubleSided;
  settings->CardType = kCardGen;
  settings->Unused794[0] = settings->Unused794[1] = 0;
  settings->Rotate180[kFront] = settings->Rotate180[kBack] = 0;
  settings->OutputType = 0;
  settings->Unused538 = 2;
  // RibbonClass starts at 0, so when the printer gives no tag the ribbon is YMCKO on both sides.
  // BlackBack is derived from the class only after ask_ribbon, so update_ribbon runs again to give
  // the back its ribbon: class 2 sets BlackBack 1 and the back becomes K.
  settings->RibbonClass = 0;
  ask_ribbon(settings);
  settings->BlackBack = settings->RibbonClass == 2 ? 1 : 0;
  update_ribbon(settings);
  for (int side : {kFront, kBack}) {
    settings->BlackMode[side] = kBlackText;
    settings->OverlayMode[side] = kOverlayDefault;
    settings->KDither[side] = 3;
    settings->Luminosity[side] = 15;
    settings->Contrast[side] = 15;
    settings->Sharpness[side] = 4;
    settings->BlackSensibility[side] = 5;
    settings->PolishSensibility[side] = 5;
  }
  settings->AreaUnitsFront = settings->AreaUnitsBack = 0;
  // Clears bits 0x3C0000, which include kFlagMagneticEnable, and sets kFlagDefaults; the ribbon
  // bits in 0xFC00 are untouched, so with no tag Flags end as 0x40CC8F.
  settings->Flags = (settings->Flags & ~0x3C0000u) | kFlagDefaults;
  static const char16_t* const kMarkers[kMarkerCount] = {u"{1", u"{2", u"{3", u"}", u"}", u"}"};
  for (int i = 0; i < kMarkerCount; ++i) {
    // The whole 40-byte slot is zeroed first, so every character after the copied marker is 0.
    std::memset(settings->Markers[i], 0, sizeof settings->Markers[i]);
    wide_copy(settings->Markers[i], kMarkerChars, kMarkers[i]);
  }
  settings->ChipKind = 0;
  settings->MagHeadType = 1;
  settings->Unused541[0] = 0;
  settings->Unused541[1] = 1;
  settings->Unused541[2] = 2;
  settings->Unused784 = 0;
}

}  // namespace orvena::render
