// The ribbon of the card settings: the class read from the printer's ribbon tag
// ("RFID", answered by the language monitor) and the ribbon types derived from it.
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "render/settings-load.h"
#include "trace/trace.h"

namespace orvena::render {

// Maps the tag's second and third bytes to a class from 0 to 12. With b1 0, the class is chosen by
// b2 (5 gives 4, 6 gives 8); b1 1 gives 0 only with b2 1, else 1. Unknown pairs give 0.
WORD ribbon_class(BYTE b1, BYTE b2) {
  switch (b1) {
    case 0:
      switch (b2) {
        case 5: return 4;
        case 6: return 8;
        case 7: return 5;
        case 8: return 7;
        case 9: return 6;
        case 10: return 10;
        case 11: return 9;
        case 12: return 11;
        case 13: return 12;
        default: return 0;
      }
    case 1: return b2 == 1 ? 0 : 1;
    case 2: return 2;
    case 8: return 3;
    default: return 0;
  }
}

void update_ribbon(ORVENADATA* settings) {
  // The back ribbon for classes 0 to 2: YMCKO, unless BlackBack asks for black only on the back.
  WORD both_back = settings->BlackBack == 0 ? kRibbonYmcko : kRibbonK;
  switch (settings->RibbonClass) {
    case 0:
    case 1:
      settings->TypeOfRibbon = kRibbonYmcko;
      settings->TypeOfRibbonRecto = kRibbonYmcko;
      settings->TypeOfRibbonVerso = both_back;
      break;
    case 2:
      settings->TypeOfRibbon = kRibbonYmckok;
      settings->TypeOfRibbonRecto = kRibbonYmcko;
      settings->TypeOfRibbonVerso = both_back;
      break;
    // Class 3 is KO on every side; class 4 and above is K everywhere.
    case 3: settings->TypeOfRibbon = settings->TypeOfRibbonRecto = settings->TypeOfRibbonVerso = kRibbonKo; break;
    default: settings->TypeOfRibbon = settings->TypeOfRibbonRecto = settings->TypeOfRibbonVerso = kRibbonK; break;
  }
  // One bit group for the front ribbon and one for the back, all inside kFlagRibbonBits. Example:
  // class 0 with BlackBack 0 gives 0x4400 | 0x8800 = 0xCC00; class 3 gives 0x5000 | 0xA000 =
  // 0xF000.
  DWORD bits = 0;
  switch (settings->TypeOfRibbonRecto) {
    case kRibbonYmcko:
    case kRibbonYmckok: bits |= 0x4400; break;
    case kRibbonKo: bits |= 0x5000; break;
    default: bits |= 0x1000; break;
  }
  switch (settings->TypeOfRibbonVerso) {
    case kRibbonYmcko: bits |= 0x8800; break;
    case kRibbonKo: bits |= 0xA000; break;
    default: bits |= 0x2000; break;
  }
  // Only bits 0xFC00 are replaced; every other option bit is kept.
  settings->Flags = (settings->Flags & ~kFlagRibbonBits) | bits;
}

BOOL ask_ribbon(ORVENADATA* settings) {
  // The tag bit is cleared first, so it stays clear on every failing return; those returns skip
  // update_ribbon and leave the ribbon fields as they were.
  settings->Flags &= ~kFlagRibbonTag;
  settings->PrinterName[259] = 0;
  if (settings->PrinterName[0] == 0) {
    dbg_print("<FF0000>null printer name\n");
    return FALSE;
  }
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(settings->PrinterName, &printer, &admin)) {
    dbg_error("OpenPrinter_RFID", 0);
    return FALSE;
  }
  // Bytes the read does not fill keep these values; a first byte of 0 means no ribbon tag was
  // read.
  BYTE tag[3] = {0, 1, 1};
  DWORD type = 0, got = 0;
  DWORD result = GetPrinterDataW(printer, u"RFID", &type, tag, sizeof tag, &got);
  if (result != ERROR_SUCCESS) {
    dbg_print("<FF0000>GetPrinterData(RFID) error %d\n", result);
    ClosePrinter(printer);
    return FALSE;
  }
  dbg_print("<B75727><b>RFID: %d %d %d\n", tag[0], tag[1], tag[2]);
  BOOL found = FALSE;
  // Without a tag RibbonClass keeps its old value, but update_ribbon still runs so the ribbon
  // types and bits follow it.
  if (tag[0] != 0) {
    settings->Flags |= kFlagRibbonTag;
    settings->RibbonClass = ribbon_class(tag[1], tag[2]);
    found = TRUE;
  }
  update_ribbon(settings);
  ClosePrinter(printer);
  return found;
}

}  // namespace orvena::render
