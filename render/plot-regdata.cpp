// Reading the data-file overrides from the queue's printer data.
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winspool.h"
#include "render/plot-regdata.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// A value's name and the exact number of bytes it must hold.
struct RegValue {
  const WCHAR* name;
  DWORD size;
};

// Looked up by PlotRegValue index, so the order here must match that enum.
constexpr RegValue kValues[] = {
    {u"ColorInfo", sizeof(LONG) * kColorInfoValues},
    {u"DevPelsDPI", sizeof(DWORD)},
    {u"HTPatternSize", sizeof(DWORD)},
    {u"InstalledForm", sizeof(FORMSIZE)},
    {u"PtrPropData", sizeof(PPDATA)},
};

}  // namespace

BOOL GetPlotRegData(HANDLE hPrinter, void* dest, DWORD index) {
  if (index >= std::size(kValues)) return FALSE;
  const RegValue& value = kValues[index];
  DWORD type = 0, size = 0;
  // A null buffer of size 0 only asks for the size. An existing non-empty value answers
  // ERROR_MORE_DATA with its size, and any other result counts as a failure.
  DWORD result = GetPrinterDataW(hPrinter, value.name, &type, nullptr, 0, &size);
  if (result != ERROR_MORE_DATA) {
    if (result == ERROR_FILE_NOT_FOUND)
      dbg_print("<FF0000>GetPlotRegData: GetPrinterData(%ls) not found\n", value.name);
    else
      dbg_print("<FF0000>GetPlotRegData: 1st GetPrinterData(%ls) failed, Error=%ld\n", value.name, result);
    return FALSE;
  }
  // Any size other than the expected one is refused, so dest never receives a partial or oversized
  // record.
  if (size != value.size) {
    dbg_print("<FF0000>GetPlotRegData: GetPrinterData(%ls) Size != %ld (%ld)\n", value.name, value.size, size);
    return FALSE;
  }
  if (type != REG_BINARY) {
    dbg_print("<FF0000>GetPlotRegData: GetPrinterData(%ls) Type != REG_BINARY (%ld)", value.name, type);
    return FALSE;
  }
  // The second read goes into a scratch buffer. It reaches dest only if the result, size and type
  // all match again, so a value that changed between the two calls leaves dest untouched.
  std::vector<BYTE> read(value.size);
  DWORD got = 0;
  result = GetPrinterDataW(hPrinter, value.name, &type, read.data(), value.size, &got);
  if (result != ERROR_SUCCESS || got != value.size || type != REG_BINARY) {
    dbg_print("<FF0000>GetPlotRegData: 2nd GetPrinterData(%ls) failed, Error=%ld", value.name, result);
    return FALSE;
  }
  std::memcpy(dest, read.data(), value.size);
  dbg_print("READ '%ws' REG Data: Type=%ld, %ld bytes", value.name, type, got);
  return TRUE;
}

// A failed read is ignored, so each missing value keeps what the data file gave. The flags are
// masked whether or not the properties data was read.
void read_plot_overrides(HANDLE hPrinter, PLOTGPC* gpc, FORMSIZE* form, PPDATA* ppdata) {
  GetPlotRegData(hPrinter, gpc->ColorInfo, kRegColorInfo);
  GetPlotRegData(hPrinter, &gpc->DevicePelsDPI, kRegDevPelsDPI);
  GetPlotRegData(hPrinter, &gpc->HTPatternSize, kRegHTPatternSize);
  GetPlotRegData(hPrinter, form, kRegInstalledForm);
  GetPlotRegData(hPrinter, ppdata, kRegPtrPropData);
  ppdata->Flags &= 7;
}

}  // namespace orvena::render
