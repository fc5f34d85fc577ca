// A port's lifecycle for the spooler: OpenPort, StartDocPort, EndDocPort, ClosePort.
#include <cstdio>

#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

// Finds the port by name in the table hMonitor points to, or in g_table when hMonitor is null. It
// hands back the IniPort pointer itself as the handle, and StartDocPort, EndDocPort and ClosePort
// cast it back. It succeeds whether or not an address is known yet.
BOOL KPX_OpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle) {
  if (!pName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000>KPX_OpenPort() with null port name: return FALSE\n");
    return FALSE;
  }
  dbg_print("<b>KPX_OpenPort(%ws)\n", pName);
  auto* table = hMonitor ? static_cast<PortTable*>(hMonitor) : &g_table;
  IniPort* port = port_find(table, pName);
  if (!port || !pHandle) {
    // A known name with a null pHandle gives ERROR_INVALID_PARAMETER; an unknown name gives
    // ERROR_UNKNOWN_PORT, whatever pHandle is.
    SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_UNKNOWN_PORT);
    dbg_print("<FF0000>return FALSE (port not found)\n");
    return FALSE;
  }
  // get_ip_address skips ports that are not open, so setting this flag lets the port be looked up.
  port->open = TRUE;
  EnterCriticalSection(&g_section);
  // The address is read and copied under g_section because the poller may change it; the copy lets
  // the trace line print it after the section is left.
  bool known = port->ip_address[0] != '\0';
  char address[kIpAddressChars];
  std::snprintf(address, sizeof address, "%s", port->ip_address);
  LeaveCriticalSection(&g_section);
  if (known) {
    set_port_status(port->port_name, kPortStatusOnline);
    dbg_print("<158015>found at IP address %s: return TRUE\n", address);
  } else {
    set_port_status(port->port_name, kPortStatusOffline);
    dbg_print("<158015>IP address not found, return TRUE anyway\n");
  }
  *pHandle = port;
  return TRUE;
}

BOOL KPX_StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE) {
  if (!hPort) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000>KPX_StartDocPort() with null hPort: return FALSE\n");
    return FALSE;
  }
  auto* port = static_cast<IniPort*>(hPort);
  dbg_print("<b>KPX_StartDocPort(prt %ws, job id %d, level %d)\n", pPrinterName, static_cast<int>(JobId),
            static_cast<int>(Level));
  // The queue handle is opened once and kept between calls until EndDocPort or ClosePort closes
  // it.
  if (!port->printer && !OpenPrinterW(pPrinterName, &port->printer, nullptr)) {
    dbg_error("OpenPrinter", 0);
    // Reset because a leftover non-null value would make the next StartDocPort skip OpenPrinterW.
    port->printer = nullptr;
    return FALSE;
  }
  port->job_id = JobId;
  // With resolve TRUE, a port without an address is looked up first. A connection still pending
  // after the 500 ms wait makes this FALSE but keeps the socket, so in_use stays FALSE.
  BOOL connected = socket_open(port, TRUE);
  port->in_use = connected;
  return connected;
}

BOOL KPX_EndDocPort(HANDLE hPort) {
  auto* port = static_cast<IniPort*>(hPort);
  if (!port || port->socket == INVALID_SOCKET) {
    dbg_print("<FF0000>KPX_EndDocPort() with invalid socket!\n");
    if (port) port->in_use = FALSE;
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  dbg_print("<b>KPX_EndDocPort(%ws)\n", port->port_name);
  if (port->printer) {
    // Uses the job id that StartDocPort saved.
    if (!SetJobW(port->printer, port->job_id, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER)) dbg_error("SetJob", 0);
    if (!ClosePrinter(port->printer)) dbg_error("ClosePrinter", 0);
    port->printer = nullptr;
  }
  port->in_use = FALSE;
  socket_close(port);
  return TRUE;
}

BOOL KPX_ClosePort(HANDLE hPort) {
  auto* port = static_cast<IniPort*>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dbg_print("<b>KPX_ClosePort(%ws)\n", port->port_name);
  // A job the spooler abandoned without EndDocPort must not keep the printer's
  // connection or the queue handle beyond the port's use.
  socket_close(port);
  if (port->printer) {
    ClosePrinter(port->printer);
    port->printer = nullptr;
  }
  port->in_use = FALSE;
  // Once closed, the port is no longer looked up until the next OpenPort.
  port->open = FALSE;
  return TRUE;
}

}  // namespace orvena::kpx
