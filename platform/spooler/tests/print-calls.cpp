// Spooler calls for the printing tests: AddPrinter at level 2, and one RAW job through OpenPrinter,
// StartDoc, WritePrinter and EndDoc, and random job data.
#include "platform/spooler/tests/print-calls.h"

#include <random>

namespace orvena::spooler::testing {

// Every field not set here stays null or zero from the value-initialization; the casts are needed
// only because the level-2 structure has non-const string fields.
HANDLE add_printer(const char16_t* name, const char16_t* port, const char16_t* driver) {
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(name);
  info.pPortName = const_cast<LPWSTR>(port);
  info.pDriverName = const_cast<LPWSTR>(driver);
  info.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
}

DWORD print_raw(const std::u16string& printer, const std::string& data, const DEVMODEW* devmode,
                const char16_t* document) {
  HANDLE h = nullptr;
  // PRINTER_ACCESS_USE asks only for the right to print; a null devmode is passed through as
  // given.
  PRINTER_DEFAULTSW defaults{nullptr, const_cast<DEVMODEW*>(devmode), PRINTER_ACCESS_USE};
  if (!OpenPrinterW(printer.c_str(), &h, &defaults)) return 0;
  // Datatype "RAW" with no output file name.
  DOC_INFO_1W doc{const_cast<LPWSTR>(document), nullptr, const_cast<LPWSTR>(u"RAW")};
  DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  DWORD written = 0;
  // The chain stops at the first failing step and skips the rest, EndDocPrinter included; a job id
  // of 0 or a short write (written below data.size()) also counts as failure.
  bool ok = job && StartPagePrinter(h) &&
            WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written) &&
            written == data.size() && EndPagePrinter(h) && EndDocPrinter(h);
  // The handle is closed on every path after a successful open, and 0 is returned for any failure
  // even when a job id was issued.
  ClosePrinter(h);
  return ok ? job : 0;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  // mt19937 is fully specified by the standard, so the same n and seed give the same bytes
  // everywhere; each byte is the low 8 bits of one 32-bit draw.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

}  // namespace orvena::spooler::testing
