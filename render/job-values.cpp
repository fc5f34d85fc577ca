// The job values: thresholds, debug switch, firmware version and bits per pixel.
#include <cstring>

#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "render/job-values.h"
#include "trace/trace.h"

namespace orvena::render {

// Written by read_job_values at each job start and read by the hooks, e.g. the stretch probe takes
// its object threshold from here.
JobValues g_job_values;

namespace {

// A 32-bit printer-data value, or the fallback when it is missing or not 4 bytes.
DWORD read_dword(HANDLE printer, const WCHAR* name, DWORD fallback) {
  // A failed read or a value whose size is not 4 bytes gives the fallback; the reported type is
  // not checked.
  DWORD value = 0, type = 0, got = 0;
  if (GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(&value), sizeof value, &got) != ERROR_SUCCESS ||
      got != sizeof value)
    return fallback;
  return value;
}

}  // namespace

DWORD bits_per_pixel_of(const char* firmware, DWORD configured) {
  // Only the first firmware character decides: '1' gives 5 and '2' gives 7; a non-zero configured
  // value overrides both, and 0 from both is forced to 5.
  DWORD bpp = firmware[0] == '1' ? 5 : firmware[0] == '2' ? 7 : 0;
  if (configured != 0) bpp = configured;
  if (bpp == 0) {
    dbg_print("<FF0000><i>forcing bpp to 5!\n");
    bpp = 5;
  }
  return bpp;
}

void read_job_values(HANDLE hPrinter, LPCWSTR printer_name, JobValues* values) {
  // Missing values take the defaults 64, 10 and 0; a bits_per_pixel of 0 means nothing was
  // configured.
  values->black_threshold_for_objects = read_dword(hPrinter, u"black_threshold_for_objects", 64);
  values->black_threshold_for_all = read_dword(hPrinter, u"black_threshold_for_all", 10);
  values->debug_renderer = read_dword(hPrinter, u"debug_renderer", 0);
  DWORD configured = read_dword(hPrinter, u"bits_per_pixel", 0);

  std::memset(values->version, 0, sizeof values->version);
  HANDLE printer = nullptr;
  // Version is read through a second handle opened by name with administer access, which is closed
  // right after the read.
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  if (!OpenPrinterW(printer_name, &printer, &admin)) {
    dbg_error("OpenPrinter", 0);
  } else {
    DWORD type = 0, got = 0;
    DWORD result = GetPrinterDataW(printer, u"Version", &type, reinterpret_cast<BYTE*>(values->version),
                                   sizeof values->version, &got);
    if (result != ERROR_SUCCESS) {
      dbg_error("GetPrinterData_Version", result);
      std::memset(values->version, 0, sizeof values->version);
    }
    ClosePrinter(printer);
  }
  values->version[sizeof values->version - 1] = 0;  // the answer fills the buffer unterminated at most
  if (values->version[0] == 0) std::strcpy(values->version, "???");
  const char* blank = std::strchr(values->version, ' ');
  // For a version text "X 1.2" the first blank is at 1, so firmware_at is 2 and firmware() gives
  // "1.2"; with no blank the whole text counts as firmware.
  values->firmware_at = blank ? static_cast<unsigned>(blank + 1 - values->version) : 0;
  // Needs firmware_at set first, since firmware() reads from that offset.
  values->bits_per_pixel = bits_per_pixel_of(values->firmware(), configured);
  dbg_print("<808080>black threshold: for objects %d, for allpix %d, bpp %d, dbg_rend %d, FW version: %s\n",
            values->black_threshold_for_objects, values->black_threshold_for_all, values->bits_per_pixel,
            values->debug_renderer, values->version);
}

}  // namespace orvena::render
