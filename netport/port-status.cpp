// The status setter: the printer status of every local queue on a port (0 or off
// line), through the spooler's client calls.
#include <memory>
#include <new>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

void set_port_status(LPCWSTR port_name, DWORD status) {
  DWORD needed = 0, count = 0, size = 0;
  std::unique_ptr<BYTE[]> buffer;
  // The list can grow between the two calls; ask again until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.get(), size, &needed, &count)) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || attempt == 3) {
      dbg_error("EnumPrinters", 0);
      return;
    }
    buffer.reset(new (std::nothrow) BYTE[needed]);
    if (!buffer) {
      dbg_error("EnumPrinters", ERROR_NOT_ENOUGH_MEMORY);
      return;
    }
    size = needed;
  }
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.get());
  for (DWORD i = 0; i < count; ++i) {
    if (wide_compare(printers[i].pPortName, port_name) != 0) continue;
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{const_cast<LPWSTR>(u"RAW"), nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(printers[i].pPrinterName, &printer, &defaults)) {
      dbg_error("OpenPrinter_set_port_status", 0);
      return;
    }
    PRINTER_INFO_6 info{status};
    if (!SetPrinterW(printer, 6, reinterpret_cast<LPBYTE>(&info), 0)) dbg_error("SetPrinter", 0);
    if (!ClosePrinter(printer)) dbg_error("ClosePrinter", 0);
  }
}

}  // namespace orvena::kpx
