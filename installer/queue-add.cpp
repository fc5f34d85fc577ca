// The card queue both installations add: the model's driver on the printer's port,
// printed through "WinPrint".
#include "installer/install.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace kastelin {

bool add_card_queue(std::u16string name, std::u16string port, std::u16string driver) {
  PRINTER_INFO_2W info{};
  info.pPrinterName = name.data();
  info.pPortName = port.data();
  info.pDriverName = driver.data();
  info.pPrintProcessor = const_cast<LPWSTR>(u"WinPrint");
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  if (!printer) {
    dbg_error("AddPrinter", 0);
    return false;
  }
  ClosePrinter(printer);
  return true;
}

}  // namespace kastelin
