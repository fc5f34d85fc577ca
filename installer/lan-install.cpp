// Installing a LAN printer: the kpx port from the "kpx_port.reg" template imported
// with the registry editor, the spooler restarted so the port monitor reads it, and
// the queue on that port made the default printer.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "installer/install.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"
#include "platform/spooler/winspool.h"
#include "platform/spooler/winsvc.h"
#include "platform/winui/shellapi.h"
#include "trace/trace.h"

namespace kastelin {

namespace {

constexpr const char* kTemplate = "kpx_port.reg";
constexpr const char* kFilled = "kpx.reg";
constexpr std::size_t kMaxLine = 8191;
constexpr std::size_t kMaxNameChars = 127;

// Runs the registry editor on "kpx.reg" and waits for the import to end.
bool import_registry_file() {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = u"regedit";
  info.lpParameters = u"/s kpx.reg";
  info.nShow = SW_HIDE;
  BOOL started = ShellExecuteExW(&info);
  const auto result = static_cast<int>(reinterpret_cast<std::intptr_t>(info.hInstApp));
  if (!started || result <= 31) {
    dbg_print("<FF0000>ShellExecute error %d\n", result);
    return false;
  }
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hProcess);
  }
  return true;
}

}  // namespace

bool is_valid_serial(const std::u16string& serial) {
  if (serial.size() != 7) return false;
  for (char16_t c : serial) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (!digit && !letter) return false;
  }
  return true;
}

int fart(const std::u16string& serial) {
  const std::string narrow = narrow_low_bytes(serial);
  std::ifstream in(kTemplate);
  std::ofstream out;
  int replaced = 0;
  if (in) out.open(kFilled, std::ios::trunc);
  if (in && out) {
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() > kMaxLine) line.resize(kMaxLine);
      for (std::size_t at = line.find("%SERIAL%"); at != std::string::npos;
           at = line.find("%SERIAL%", at + narrow.size())) {
        line.replace(at, 8, narrow);
        ++replaced;
      }
      out << line << (in.eof() ? "" : "\n");
    }
  }
  dbg_print("fart() string \"%s\" from %s to %s: %d returned\n", narrow.c_str(), kTemplate, kFilled, replaced);
  return replaced;
}

int install_lan_printer(const std::u16string& serial, const std::u16string& model) {
  // The serial comes from the printer's NetBIOS name and goes into registry text:
  // only what a serial number can hold is let through.
  // The name spells the model in capitals; the queue takes the package's driver of it.
  std::u16string driver = model_driver(model);
  if (!is_valid_serial(serial) || driver.empty()) {
    dbg_print(
        "<FF0000>install_lan_printer(): refused serial \"%ws\" of model \"%ws\": a serial number is seven "
        "letters or digits after the model name of a driver of the package\n",
        serial.c_str(), model.c_str());
    return 0;
  }
  std::u16string printer_name = (driver + u" ETH").substr(0, kMaxNameChars);
  std::u16string port_name = (u"KPX_" + serial).substr(0, kMaxNameChars);
  dbg_print("<10D510>Adding port KPX_%ws\n", serial.c_str());
  reset_spooler_stop();
  if (fart(serial) == 0) return 0;
  if (!import_registry_file()) return 0;
  ChangeServiceStatus(SERVICE_RUNNING);
  dbg_print("AddPrinter() - printername: %ws, portname: %ws, drivername: %ws\n", printer_name.c_str(),
            port_name.c_str(), driver.c_str());
  if (!add_card_queue(printer_name, port_name, driver)) return 0;
  if (!SetDefaultPrinterW(printer_name.c_str())) {
    dbg_error("SetDefaultPrinter", 0);
    return 0;
  }
  return 1;
}

}  // namespace kastelin
