// The installation steps the wizard's pages call: the USB installation of a card
// printer that was switched on, the LAN installation of a printer found by the
// scan, and the spooler service control both use.
#pragma once

#include <string>

#include "platform/base/win32-types.h"

namespace kastelin {

// Process-wide state of one installer run: a USB printer was seen (never reset) and
// the interface path of the device to install.
struct UsbInstallState {
  bool found = false;
  WCHAR device_path[260] = {};
  bool used_usb_ports[50] = {};  // USB port numbers 1..49 taken by queues of other printers
};
UsbInstallState& usb_state();

// The hardware identifier of a 1284 device id: manufacturer and model (at most 20
// characters, blanks as "_") followed by their checksum in four hex digits.
std::string make_hardware_id(const std::string& device_id);

// Installs the printer at usb_state().device_path: 1 when handled (queue made or
// already there), 0 on failure.
int USB_printer_install();
void list_printers();
int free_usb_port();

// Control 1 (SERVICE_CONTROL_STOP) stops the spooler and waits until it is stopped;
// 4 starts it and waits until it runs. Gives up after 30 s.
bool ChangeServiceStatus(DWORD control);
// Stops the spooler, ending its process when it does not stop.
void reset_spooler_stop();
// Ends the processes named `name` (case ignored); with only_pid non-zero, only that
// one. True when at least one was ended.
bool kill_process(const WCHAR* name, DWORD only_pid);
bool is_wow64();

// The serial number of a LAN printer names its port and goes into the registry
// import text: seven letters or digits, nothing else.
bool is_valid_serial(const std::u16string& serial);
// Fills the "kpx_port.reg" template of the current folder into "kpx.reg": the number
// of "%SERIAL%" replaced.
int fart(const std::u16string& serial);
// Adds the queue `name` on `port` with `driver` (failure traced "AddPrinter").
bool add_card_queue(std::u16string name, std::u16string port, std::u16string driver);
// The package's driver for a model as a printer's NetBIOS name spells it (upper case:
// "QIRA" is the driver "Qira"); empty when the package has none.
std::u16string model_driver(const std::u16string& model);
// The port, the spooler restart and the default queue of the printer with this
// serial number and model: 1 on success.
int install_lan_printer(const std::u16string& serial, const std::u16string& model);

}  // namespace kastelin
