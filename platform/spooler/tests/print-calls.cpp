// Spooler calls for the printing tests: one RAW job through OpenPrinter, StartDoc, WritePrinter, EndDoc.
#include "platform/spooler/tests/print-calls.h"

namespace orvena::spooler::testing {

DWORD print_raw(const std::u16string& printer, const std::string& data, const DEVMODEW* devmode,
                const char16_t* document) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, const_cast<DEVMODEW*>(devmode), PRINTER_ACCESS_USE};
  if (!OpenPrinterW(printer.c_str(), &h, &defaults)) return 0;
  DOC_INFO_1W doc{const_cast<LPWSTR>(document), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  DWORD written = 0;
  bool ok = job && StartPagePrinter(h) &&
            WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written) &&
            written == data.size() && EndPagePrinter(h) && EndDocPrinter(h);
  ClosePrinter(h);
  return ok ? job : 0;
}

}  // namespace orvena::spooler::testing
