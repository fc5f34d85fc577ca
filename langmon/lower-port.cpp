// Calls on the lower port monitor (the USB port monitor or kpx) through the copy
// of its table the port record keeps.
#include <new>

#include "langmon/langmon-private.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winsplp.h"

namespace orvena::langmon {

namespace {
// Every read returns once 500 ms pass between two bytes. Writes may take 20000 ms in all, whatever
// their size.
constexpr DWORD kReadIntervalTimeout = 500;
constexpr DWORD kWriteTotalTimeoutConstant = 20000;
}  // namespace

// Only these five are required. EndDocPort, SetPortTimeOuts and GetPrinterDataFromPort may be null
// in the lower table; lower_end_doc, lower_set_timeouts and lower_has_get_data check for them when
// they are used.
bool lower_table_usable(const MONITOR* table) {
  return table && table->pfnOpenPort && table->pfnStartDocPort && table->pfnWritePort && table->pfnReadPort &&
         table->pfnClosePort;
}

// The table must not be null. The copy holds the same function pointers and is owned by the port
// until lower_table_free. Null when allocation fails.
MONITOR* lower_table_copy(const MONITOR* table) {
  auto* copy = new (std::nothrow) MONITOR{};
  if (copy) *copy = *table;
  return copy;
}

void lower_table_free(MONITOR* table) { delete table; }

// On success, the lower handle lands in port->lower_handle, which every later call below passes
// on.
BOOL lower_open_port(IniPort* port) { return port->lower->pfnOpenPort(port->port_name, &port->lower_handle); }

BOOL lower_start_doc(IniPort* port, LPWSTR printer_name, DWORD job_id, DWORD level, LPBYTE doc_info) {
  return port->lower->pfnStartDocPort(port->lower_handle, printer_name, job_id, level, doc_info);
}

BOOL lower_write(IniPort* port, const BYTE* data, DWORD size, DWORD* written) {
  return port->lower->pfnWritePort(port->lower_handle, const_cast<LPBYTE>(data), size, written);
}

BOOL lower_read(IniPort* port, BYTE* buffer, DWORD capacity, DWORD* read) {
  return port->lower->pfnReadPort(port->lower_handle, buffer, capacity, read);
}

// Without a lower EndDocPort this fails with ERROR_NOT_SUPPORTED, so EndDocPort and StartDocPort's
// undo see a failure rather than calling null.
BOOL lower_end_doc(IniPort* port) {
  if (!port->lower->pfnEndDocPort) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return port->lower->pfnEndDocPort(port->lower_handle);
}

BOOL lower_close(IniPort* port) { return port->lower->pfnClosePort(port->lower_handle); }

bool lower_has_get_data(const IniPort* port) { return port->lower->pfnGetPrinterDataFromPort != nullptr; }

// Calls without a null check: callers must first check lower_has_get_data.
BOOL lower_get_data(IniPort* port, DWORD control_id, LPWSTR value_name, LPWSTR in, DWORD in_size, LPWSTR out,
                    DWORD out_size, LPDWORD returned) {
  return port->lower->pfnGetPrinterDataFromPort(port->lower_handle, control_id, value_name, in, in_size, out,
                                                out_size, returned);
}

BOOL lower_set_timeouts(IniPort* port, DWORD read_constant) {
  if (!port->lower->pfnSetPortTimeOuts) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Both multipliers are 0, so the totals do not grow with the size. For example, with
  // read_constant 3000 a read ends after 3000 ms, or sooner after a 500 ms gap.
  COMMTIMEOUTS timeouts{kReadIntervalTimeout, 0, read_constant, 0, kWriteTotalTimeoutConstant};
  return port->lower->pfnSetPortTimeOuts(port->lower_handle, &timeouts, 0);
}

}  // namespace orvena::langmon
