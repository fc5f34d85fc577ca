// A queue's opened port: OpenPortEx on the language monitor with the port
// monitor's functions below it, or OpenPort on the port monitor alone, and the
// document calls on whichever sits on top.
#include <algorithm>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/spooler-private.h"

namespace orvena::spoold {

namespace {
// Largest answer of GetPrinterDataFromPort the spooler passes on.
constexpr DWORD kPortDataCapacity = 64 * 1024;
}  // namespace

// Destruction closes any open port.
PortStack::~PortStack() { close(); }

DWORD PortStack::open(const MonitorHost& monitors, const std::string& port, const std::string& printer,
                      const std::string& language_monitor) {
  // Reopening closes the previous port first; a never-opened stack has no handle, so this close
  // calls nothing.
  close();
  port_ = monitors.port_monitor_for(port);
  // The port must have been listed by a port monitor; a named language monitor that is not loaded
  // gives ERROR_UNKNOWN_PRINT_MONITOR.
  if (!port_) return ERROR_UNKNOWN_PORT;
  if (!language_monitor.empty()) {
    language_ = monitors.language_monitor(language_monitor);
    if (!language_) return ERROR_UNKNOWN_PRINT_MONITOR;
  }
  std::u16string port_name = spooler::to_utf16(port);
  std::u16string printer_name = spooler::to_utf16(printer);
  HANDLE handle = nullptr;
  BOOL ok;
  // Cleared first so a failure that sets no error is reported as ERROR_OPEN_FAILED, not as an
  // earlier call's code.
  SetLastError(ERROR_SUCCESS);
  if (language_) {
    // The table is kept in a member so the pointer passed to OpenPortEx refers to storage that
    // outlives this call.
    lower_ = MonitorHost::lower_table(*port_);
    ok = language_->language->Monitor.pfnOpenPortEx
             ? language_->language->Monitor.pfnOpenPortEx(port_name.data(), printer_name.data(), &handle, &lower_)
             : FALSE;
  } else {
    ok = port_->port->pfnOpenPort ? port_->port->pfnOpenPort(port_->port_handle, port_name.data(), &handle) : FALSE;
  }
  // A reported success that returns no handle also counts as failure, and handle_ stays null.
  if (!ok || !handle) {
    DWORD error = GetLastError();
    language_ = nullptr;
    return error ? error : ERROR_OPEN_FAILED;
  }
  handle_ = handle;
  return ERROR_SUCCESS;
}

BOOL PortStack::start_doc(const std::string& printer, DWORD job_id, const std::string& document,
                          const std::string& datatype) {
  std::u16string printer_name = spooler::to_utf16(printer);
  std::u16string doc = spooler::to_utf16(document);
  std::u16string type = spooler::to_utf16(datatype);
  // Document name and datatype, with no output file; the UTF-16 strings live until the call
  // returns.
  DOC_INFO_1W info{doc.data(), nullptr, type.data()};
  // Document calls go to the language monitor when the port was opened through one, otherwise to
  // the port monitor; a missing entry gives FALSE.
  auto* fn = language_ ? language_->language->Monitor.pfnStartDocPort : port_->port->pfnStartDocPort;
  return fn ? fn(handle_, printer_name.data(), job_id, 1, reinterpret_cast<LPBYTE>(&info)) : FALSE;
}

BOOL PortStack::write(const BYTE* data, DWORD size, DWORD& written) {
  written = 0;
  auto* fn = language_ ? language_->language->Monitor.pfnWritePort : port_->port->pfnWritePort;
  // The interface takes a non-const buffer.
  return fn ? fn(handle_, const_cast<LPBYTE>(data), size, &written) : FALSE;
}

BOOL PortStack::end_doc() {
  auto* fn = language_ ? language_->language->Monitor.pfnEndDocPort : port_->port->pfnEndDocPort;
  return fn ? fn(handle_) : FALSE;
}

void PortStack::close() {
  if (handle_) {
    auto* fn = language_ ? language_->language->Monitor.pfnClosePort : port_->port->pfnClosePort;
    // A failed close is only logged; the members are reset either way.
    if (fn && !fn(handle_)) log_line("ClosePort failed, error %u", GetLastError());
  }
  handle_ = nullptr;
  language_ = nullptr;
  port_ = nullptr;
}

DWORD PortStack::get_data(const std::string& name, DWORD capacity, std::string& out, DWORD& reported) {
  auto* fn = language_ ? language_->language->Monitor.pfnGetPrinterDataFromPort
                       : port_->port->pfnGetPrinterDataFromPort;
  if (!fn) return ERROR_NOT_SUPPORTED;
  // Capped at 64 KiB whatever the caller asks.
  capacity = std::min(capacity, kPortDataCapacity);
  std::u16string value = spooler::to_utf16(name);
  // WCHAR-typed as the interface has it; zero-filled so unwritten bytes read as 0.
  std::vector<WCHAR> buffer((capacity + 1) / sizeof(WCHAR) + 1);
  reported = 0;
  SetLastError(ERROR_SUCCESS);
  if (!fn(handle_, 0, value.data(), nullptr, 0, buffer.data(), capacity, &reported)) {
    DWORD error = GetLastError();
    return error ? error : ERROR_GEN_FAILURE;
  }
  // out always receives capacity bytes, zero-filled past what the monitor wrote; reported carries
  // the size the monitor gave.
  out.assign(reinterpret_cast<const char*>(buffer.data()), capacity);
  return ERROR_SUCCESS;
}

}  // namespace orvena::spoold
