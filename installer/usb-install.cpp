// Installing a USB card printer: its 1284 id, the queue named after its model on the
// lowest free USBnnn port, made the default printer.
#include <cstdio>
#include <cstring>
#include <vector>

#include "installer/install.h"
#include "platform/base/byte-order.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-access.h"
#include "platform/kernel/kernel.h"
#include "platform/spooler/winspool.h"
#include "platform/spooler/winsvc.h"
#include "platform/usb/usb-file.h"
#include "trace/trace.h"

namespace kastelin {

namespace {

// Driver names of the card printer models; a driver matches only by exact, case-sensitive
// comparison in is_model_driver, but case-insensitively in model_driver.
constexpr const WCHAR* kModelDrivers[] = {u"Solvanta SOM", u"Solvanta", u"Qira", u"K42X"};
// Highest USBnnn port number handled; port numbers run from 1 to 49 and index used_usb_ports.
constexpr int kMaxUsbPort = 49;
constexpr std::size_t kMaxModelChars = 127;

// A null driver name never matches.
bool is_model_driver(const WCHAR* driver) {
  for (const WCHAR* model : kModelDrivers) {
    if (driver && wide_compare(driver, model) == 0) return true;
  }
  return false;
}

}  // namespace

// Returns the table's spelling for a model matched without regard to case, so "solvanta" gives
// u"Solvanta"; empty when no entry matches.
std::u16string model_driver(const std::u16string& model) {
  for (const WCHAR* driver : kModelDrivers) {
    if (wide_compare_nocase(driver, model.c_str()) == 0) return driver;
  }
  return {};
}

namespace {

// The 1284 id of the device: the reply without the two-byte length the device puts
// before it (when it is there), so that a length below 256 does not end the text
// at its first byte. Empty on failure (traced).
bool read_device_id(std::string& id) {
  // The path on_arrival stored when the printer's interface arrived.
  const WCHAR* path = usb_state().device_path;
  HANDLE device = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // Both the invalid handle value and null are treated as failure.
  if (device == INVALID_HANDLE_VALUE || !device) {
    dbg_print("<FF0000>Error %d: Failed to open USB file handle.\n", static_cast<int>(GetLastError()));
    return false;
  }
  unsigned char reply[512] = {};
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(device, IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, reply, sizeof reply, &returned, nullptr);
  CloseHandle(device);
  if (!ok) {
    dbg_print("<FF0000>DeviceIoControl(IOCTL_USBPRINT_GET_1284_ID) ko\n");
    return false;
  }
  // Keeps at most 511 bytes, so the buffer always ends in a zero byte.
  returned = std::min<DWORD>(returned, sizeof reply - 1);
  DWORD from = 0;
  // The first two bytes are taken as a length prefix only when, read big-endian, they equal the
  // byte count returned: a 40-byte reply starting 0x00 0x28 yields a 38-byte id.
  if (returned >= 2 && orvena::load_be16(reply) == returned) from = 2;
  id.assign(reinterpret_cast<const char*>(reply) + from, returned - from);
  // Cuts the text at its first zero byte. If no prefix was found and the first byte is zero, the
  // id is empty yet true is returned; model_of then fails on it.
  id.resize(std::strlen(id.c_str()));
  return true;
}

// The model after "MDL:" without leading blanks, up to ";", at most 127 characters.
bool model_of(const std::string& id, std::u16string& model) {
  // For "MFG:X;MDL:  Qira;CMD:Y" this gives "Qira". With no ";" the model runs to the end of the
  // id. The cut to 127 characters counts bytes, before widening.
  std::size_t at = id.find("MDL:");
  if (at == std::string::npos) return false;
  at += 4;
  while (at < id.size() && id[at] == ' ') ++at;
  std::size_t end = id.find(';', at);
  std::string text = id.substr(at, (end == std::string::npos ? id.size() : end) - at).substr(0, kMaxModelChars);
  model = widen_bytes(text);
  return true;
}

// The number of a port named "USBnnn" (1 to 49), else 0.
int usb_port_number(const WCHAR* name) {
  // Only the uppercase prefix USB is accepted.
  if (!name || name[0] != u'U' || name[1] != u'S' || name[2] != u'B') return 0;
  int number = 0;
  // Digits stop being read once the number passes 49, so long digit runs cannot overflow: "USB050"
  // reaches 50 and gives 0, "USB002" gives 2, "USB3x" gives 3, and "USB" alone gives 0.
  for (const WCHAR* c = name + 3; *c >= u'0' && *c <= u'9' && number <= kMaxUsbPort; ++c)
    number = number * 10 + (*c - u'0');
  return number <= kMaxUsbPort ? number : 0;
}

bool queue_exists(const std::u16string& name) {
  HANDLE printer = nullptr;
  // A queue exists when it can be opened; the handle is closed at once.
  if (!OpenPrinterW(name.c_str(), &printer, nullptr)) return false;
  ClosePrinter(printer);
  return true;
}

}  // namespace

// One state for the process, shared by the USB search that fills device_path and found and by the
// installation that reads them.
UsbInstallState& usb_state() {
  static UsbInstallState state;
  return state;
}

void list_printers() {
  dbg_print("<158015>Listing printers...\n");
  DWORD needed = 0, count = 0;
  // The first call only asks for the needed size; the buffer is at least one byte so data() is
  // usable when none is needed.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) {
    dbg_error("EnumPrinters", 0);
    return;
  }
  auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    dbg_print("\t\"%ws\" PORT:%ws DRIVER:\"%ws\"\n", printers[i].pPrinterName, printers[i].pPortName,
              printers[i].pDriverName);
  for (DWORD i = 0; i < count; ++i) {
    if (is_model_driver(printers[i].pDriverName)) {
      dbg_print("<DD0099>\tFound Orvena printer \"%ws\", jobs %d\n", printers[i].pPrinterName,
                static_cast<int>(printers[i].cJobs));
      return;
    }
    // Marks the USBnnn ports held by queues, which free_usb_port reads, so list_printers must run
    // first.
    if (int number = usb_port_number(printers[i].pPortName); number != 0) usb_state().used_usb_ports[number] = true;
  }
}

// The enumeration of ports only traces them. The choice is the lowest number from 1 to 49 not
// marked by list_printers: with USB001 taken it returns 2. It returns 0 when all are marked.
int free_usb_port() {
  dbg_print("<158015>%s enumeration of USB ports...\n", "Second");
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  if (!EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count)) {
    dbg_error("EnumPorts", 0);
  } else {
    auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      const WCHAR* none = u"";
      dbg_print("\t%ws (%ws) \"%ws\"\n", ports[i].pPortName ? ports[i].pPortName : none,
                ports[i].pMonitorName ? ports[i].pMonitorName : none,
                ports[i].pDescription ? ports[i].pDescription : none);
    }
    for (DWORD i = 0; i < count; ++i) {
      const WCHAR* name = ports[i].pPortName;
      if (!name || name[0] != u'U' || name[1] != u'S' || name[2] != u'B') continue;
      // A USB name without a valid number reads index 0, which is never marked.
      bool used = usb_state().used_usb_ports[usb_port_number(name)];
      dbg_print("<DD0099>\t%ws (%s used) %s\n", name, used ? "already" : "not", used ? "" : "-> new!");
    }
  }
  for (int number = 1; number <= kMaxUsbPort; ++number) {
    if (!usb_state().used_usb_ports[number]) return number;
  }
  return 0;
}

// Returns 1 when the queue was made or already existed, and 0 when the device id or its model
// cannot be read.
int USB_printer_install() {
  dbg_print("<808080><b>USB_printer_install(%ws)\n", usb_state().device_path);
  std::string id;
  if (!read_device_id(id)) return 0;
  dbg_print("<DD0099>IEEE 1284 device ID string: %s\n", id.c_str());
  // The hardware id, at most 512 bytes, is only traced.
  std::u16string hardware_id = widen_bytes(make_hardware_id(id).substr(0, 512));
  dbg_print("<DD0099>Hardware ID: %ws\n", hardware_id.c_str());
  std::u16string model;
  if (!model_of(id, model)) return 0;
  dbg_print("<DD0099>printername: %ws\n", model.c_str());
  // A queue already named after the model ends the installation before the spooler is reset.
  if (queue_exists(model)) {
    dbg_print("printer \"%ws\"already installed\n", model.c_str());
    return 1;
  }
  dbg_print("<i>resetting the spooler\n");
  reset_spooler_stop();
  ChangeServiceStatus(SERVICE_RUNNING);
  list_printers();
  int number = free_usb_port();
  // With every port from 1 to 49 marked, USB001 is used anyway.
  if (number == 0) {
    dbg_print("<FF0000>No USB ports found: using USB001\n");
    number = 1;
  }
  // "USB" plus three digits plus the terminator fits 7 of the 8 bytes, as the number is at most
  // 49.
  char port_text[8];
  std::snprintf(port_text, sizeof port_text, "USB%03d", number);
  std::u16string port = widen_bytes(port_text);
  dbg_print("<158015>Creating %ws on port %ws...\n", model.c_str(), port.c_str());
  add_card_queue(model, port, model);
  // A failure to set the default is traced, but the installation still counts as done.
  if (!SetDefaultPrinterW(model.c_str())) dbg_error("SetDefaultPrinter", 0);
  return 1;
}

}  // namespace kastelin
