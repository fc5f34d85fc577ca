// Monitor start: library attach and detach, the MONITOR2 table, and
// InitializePrintMonitor2 reading the ports from the registry key "Ports".
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

// The critical section guarding the port list and the ports' addresses; it is created in
// monitor_process_attach and deleted in monitor_process_detach only after the poller thread, which
// enters it, has been stopped.
CRITICAL_SECTION g_section;
PortTable g_table;

namespace {

// The entry table returned to the spooler; cbSize comes first, and each null slot is an operation
// this monitor does not provide.
MONITOR2 g_monitor2 = {
    sizeof(MONITOR2),
    KPX_EnumPorts,
    KPX_OpenPort,
    nullptr,  // OpenPortEx
    KPX_StartDocPort,
    KPX_WritePort,
    KPX_ReadPort,
    KPX_EndDocPort,
    KPX_ClosePort,
    nullptr,  // AddPort
    nullptr,  // AddPortEx
    nullptr,  // ConfigurePort
    nullptr,  // DeletePort
    nullptr,  // GetPrinterDataFromPort
    KPX_SetPortTimeOuts,
    KPX_XcvOpenPort,
    KPX_XcvDataPort,
    KPX_XcvClosePort,
    KPX_Shutdown,
    nullptr,  // SendRecvBidiDataFromPort
    nullptr,  // NotifyUsedPorts
    nullptr,  // NotifyUnusedPorts
};

// A copy of the spooler's MONITORINIT, kept so that add_registry_ports can reach the registry
// callbacks and the spooler handle after the caller's structure is gone.
MONITORINIT g_init;

// One port per subkey of "Ports"; a name that does not fit the record (over 11
// characters) fails its enumeration with ERROR_MORE_DATA and is left out.
void add_registry_ports(HANDLE ports) {
  // Only ERROR_NO_MORE_ITEMS ends the loop; any other error skips that index and goes on to the
  // next.
  for (DWORD index = 0;; ++index) {
    WCHAR name[kPortNameChars] = {};
    // Reset for every subkey, because the call takes it as the buffer's size in characters.
    DWORD chars = kPortNameChars;
    LONG rc = g_init.pMonitorReg->fpEnumKey(ports, index, name, &chars, nullptr, g_init.hSpooler);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      dbg_error("fpEnumKey", static_cast<DWORD>(rc));
      continue;
    }
    // A registry port starts with no address and TCP port 9100; the poller finds its address
    // later.
    PortEntry entry{name, nullptr, kPrinterTcpPort};
    port_add(&entry, &g_table);
  }
}

}  // namespace

void monitor_process_attach() {
  dbg_set_style(kTraceStyleNetwork);
  dbg_init("KPX", 1);
  InitializeCriticalSection(&g_section);
}

void monitor_process_detach() {
  // The poller goes first because its thread enters g_section; deleting the section while the
  // thread runs would leave it using a destroyed lock.
  poller_stop();
  DeleteCriticalSection(&g_section);
  dbg_end();
}

LPMONITOR2 initialize_print_monitor2(PMONITORINIT init, PHANDLE monitor) {
  dbg_print("<b>InitializePrintMonitor2()\n");
  if (!init || !init->pMonitorReg || !monitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  wide_copy(g_table.monitor_name, kTableNameChars, u"Orvena TcpMon");
  wide_copy(g_table.description, kTableNameChars, u"Orvena Network Port Monitor");
  // Copied before the registry is read, since add_registry_ports goes through g_init.
  g_init = *init;

  HANDLE ports = nullptr;
  // Opens "Ports" or creates it empty; an empty key then fails below with ERROR_NO_MORE_ITEMS.
  LONG rc = g_init.pMonitorReg->fpCreateKey(g_init.hckRegistryRoot, u"Ports", REG_OPTION_NON_VOLATILE, KEY_READ,
                                            nullptr, &ports, nullptr, g_init.hSpooler);
  if (rc != ERROR_SUCCESS) {
    dbg_error("fpCreateKey", static_cast<DWORD>(rc));
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  if (!ports) {
    dbg_print("<FF0000>null hRegistryPorts\n");
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }

  add_registry_ports(ports);

  LPMONITOR2 result = nullptr;
  if (!g_table.ports) {
    dbg_print("<FF0000>InitializePrintMonitor2() KO: no ports found\n");
    SetLastError(ERROR_NO_MORE_ITEMS);
  } else {
    *monitor = &g_table;
    result = &g_monitor2;
    dbg_print("<158015>InitializePrintMonitor2() OK: table size %d\n", static_cast<int>(g_monitor2.cbSize));
    // The poller starts only when there are ports, and if it cannot start, the whole
    // initialization fails.
    if (!poller_start()) {
      dbg_error("CreateThread", 0);
      SetLastError(ERROR_INVALID_HANDLE);
      result = nullptr;
    }
  }
  // Reached on both outcomes, so the key is closed whether or not the monitor started.
  g_init.pMonitorReg->fpCloseKey(ports, g_init.hSpooler);
  return result;
}

}  // namespace orvena::kpx
