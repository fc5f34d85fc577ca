// The monitor's entry point and function table, the registry value it keeps, the
// library's attach and detach work, ReadPort, and the spooler semaphore.
#include <cassert>

#include "langmon/langmon-private.h"
#include "langmon/langmon.h"
#include "platform/base/byte-order.h"
#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winsplp.h"
#include "trace/trace.h"

namespace orvena::langmon {

IniPort* g_ports = nullptr;
CRITICAL_SECTION g_spooler_semaphore;
CRITICAL_SECTION g_port_status_lock;

void enter_spooler_semaphore() { EnterCriticalSection(&g_spooler_semaphore); }
void leave_spooler_semaphore() { LeaveCriticalSection(&g_spooler_semaphore); }

// Compares the critical section's owning thread with the caller's thread id. A builds without
// NDEBUG stop at the assert; others only trace.
void check_in_spooler_semaphore() {
  const bool held =
      g_spooler_semaphore.OwningThread.load() == reinterpret_cast<HANDLE>(std::uintptr_t{GetCurrentThreadId()});
  if (!held) dbg_print("<FF0000>Pjlmon: Not in spooler semaphore!\n");
  assert(held && "the port and job lists are changed only inside the spooler semaphore");
}

// The two critical sections must exist before any entry point enters them. Detach deletes them in
// the reverse order.
void monitor_process_attach() {
  dbg_set_style(kTraceStyleDriver);
  dbg_init("Orvena Monitor", 1);
  InitializeCriticalSection(&g_spooler_semaphore);
  InitializeCriticalSection(&g_port_status_lock);
}

void monitor_process_detach() {
  DeleteCriticalSection(&g_port_status_lock);
  DeleteCriticalSection(&g_spooler_semaphore);
  dbg_print("<b>DllMain(DLL_PROCESS_DETACH)\n");
  dbg_end();
}

namespace {

constexpr WCHAR kEojTimeoutName[] = u"EOJTimeout";
constexpr std::uint64_t kEojTimeoutDefault = 60000;

// Writes "EOJTimeout" (8 bytes, little-endian 60000) below the root unless it exists.
LONG update_timeouts_from_registry(LPCWSTR root) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, root, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD type = 0, size = 0;
  // A null buffer only asks for the size. Only ERROR_FILE_NOT_FOUND leads to a write, so an
  // existing value of any type is kept. Any other query error is returned and fails
  // initialization.
  rc = RegQueryValueExW(key, kEojTimeoutName, nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) {
    BYTE value[8];
    store_le64(value, kEojTimeoutDefault);
    rc = RegSetValueExW(key, kEojTimeoutName, 0, REG_BINARY, value, sizeof value);
  }
  // Returns ERROR_SUCCESS when the value already existed; otherwise the result of the write.
  RegCloseKey(key);
  return rc;
}

// The table's ReadPort fails on every call without setting the last error or touching the buffer.
BOOL read_port(HANDLE, LPBYTE, DWORD, LPDWORD) {
  dbg_print("<FF0000><b>ReadPort()</> returns FALSE\n");
  return FALSE;
}

// The size field counts only the MONITOR part. Null entries are functions this monitor does not
// provide. OpenPortEx receives the lower monitor's table, which the port copies.
MONITOREX g_monitor_table = {
    sizeof(MONITOR),
    {
        nullptr,  // EnumPorts
        nullptr,  // OpenPort
        OpenPortEx,
        StartDocPort,
        WritePort,
        read_port,
        EndDocPort,
        ClosePort,
        nullptr,  // AddPort
        nullptr,  // AddPortEx
        nullptr,  // ConfigurePort
        nullptr,  // DeletePort
        GetPrinterDataFromPort,
        nullptr,  // SetPortTimeOuts
        nullptr,  // XcvOpenPort
        nullptr,  // XcvDataPort
        nullptr,  // XcvClosePort
    },
};

}  // namespace

// A null or empty root fails with ERROR_INVALID_PARAMETER. A registry failure returns null with
// its code as the last error. Otherwise each call returns the address of the same static table.
MONITOREX* initialize_print_monitor(LPWSTR registry_root) {
  if (!registry_root || !*registry_root) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000>InitializePrintMonitor() ko1\n");
    return nullptr;
  }
  LONG rc = update_timeouts_from_registry(registry_root);
  if (rc != ERROR_SUCCESS) {
    dbg_error("UpdateTimeoutsFromRegistry", static_cast<DWORD>(rc));
    dbg_print("<FF0000>InitializePrintMonitor() ko1\n");
    SetLastError(static_cast<DWORD>(rc));
    return nullptr;
  }
  dbg_print("<158015><b>InitializePrintMonitor():</b> registry root \"%ws\"\n", registry_root);
  return &g_monitor_table;
}

}  // namespace orvena::langmon
