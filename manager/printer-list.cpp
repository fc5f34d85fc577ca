// The card printer queues: the local queues whose driver is one of ours, each with the
// state its status query gives.
#include <cstdlib>
#include <vector>

#include "manager/printer-channel.h"
#include "platform/base/wide-string.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace {

// Driver names begin with one of these (a prefix comparison, so "Solvanta SOM 2" counts).
const char16_t* const kCardDrivers[] = {u"Solvanta", u"Solvanta SOM", u"Qira", u"K42X", u"Orvena Printer Driver"};

bool is_card_driver(const WCHAR* driver) {
  if (!driver) return false;
  const std::u16string_view name(driver);
  for (const char16_t* prefix : kCardDrivers) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

int enum_card_printers(PRINTER_ENTRY** list) {
  *list = nullptr;
  DWORD needed = 0, returned = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned)) {
    dbg_error("EnumPrinters", 0);
    return 0;
  }
  // Zero-filled: the entry after the last one found is the list's end.
  auto* entries = static_cast<PRINTER_ENTRY*>(std::calloc(kMaxCardPrinters + 1, sizeof(PRINTER_ENTRY)));
  if (!entries) {
    dbg_print("<FF0000>calloc() failed!\n");
    return 0;
  }
  const auto* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  int count = 0;
  for (DWORD i = 0; i < returned && count < kMaxCardPrinters; ++i) {
    if (!is_card_driver(queues[i].pDriverName)) continue;
    PRINTER_ENTRY& entry = entries[count++];
    entry.state = kPrinterUnreadable;
    wide_copy(entry.printer_name, 64, queues[i].pPrinterName);
    wide_copy(entry.port_name, 64, queues[i].pPortName ? queues[i].pPortName : u"");
    EnterCriticalSection(status_query_lock());
    int status = kStatusUnknown;
    entry.state = get_printer_state(entry.printer_name, &status, entry.serial);
    entry.led_status = status;
    LeaveCriticalSection(status_query_lock());
    dbg_print("<808080>\tled_status %d, serial %s\n", entry.led_status, entry.serial);
  }
  if (count == 0) {
    std::free(entries);
    dbg_print("<FF0000>No Orvena printers found!\n");
    return 0;
  }
  *list = entries;
  return count;
}
