// The port table: adding a port record, finding one by name, and a port's serial.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

// Builds a zeroed record from the entry and appends it at the tail of the table's list under
// g_section, so ports keep the order in which they were added. A null entry fails with
// ERROR_INVALID_NAME and an allocation failure with a trace line; both return nullptr.
IniPort* port_add(const PortEntry* entry, PortTable* table) {
  if (!entry) {
    SetLastError(ERROR_INVALID_NAME);
    dbg_print("<FF0000>port_add() with null kpxpar: return 0\n");
    return nullptr;
  }
  auto* port = new (std::nothrow) IniPort{};
  if (!port) {
    dbg_error("calloc", ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  dbg_print("<DD0099>port_add(%ws) at IP address %s: allocated %x\n", entry->name, entry->ip_address,
            static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(port)));
  wide_copy(port->port_name, kPortNameChars, entry->name);
  if (entry->ip_address) std::snprintf(port->ip_address, sizeof port->ip_address, "%s", entry->ip_address);
  port->tcp_port = entry->tcp_port;
  // Zero is a valid descriptor, so an empty socket must hold INVALID_SOCKET, the value socket_open
  // and socket_close test for.
  port->socket = INVALID_SOCKET;
  port->table = table;

  EnterCriticalSection(&g_section);
  IniPort** tail = &table->ports;
  while (*tail) tail = &(*tail)->next;
  *tail = port;
  LeaveCriticalSection(&g_section);
  return port;
}

// Compares names without case and returns null when none matches.
IniPort* port_find(PortTable* table, LPCWSTR name) {
  EnterCriticalSection(&g_section);
  IniPort* port = table->ports;
  while (port && wide_compare_nocase(port->port_name, name) != 0) port = port->next;
  LeaveCriticalSection(&g_section);
  return port;
}

// Drops the first four characters and narrows the rest: KPX_1234567 gives 1234567, and a name of
// four characters or fewer gives an empty serial.
void port_serial(const IniPort* port, char* serial, int capacity) {
  const WCHAR* name = port->port_name;
  std::size_t length = wide_length(name);
  narrow_low_bytes(serial, static_cast<std::size_t>(capacity), length > 4 ? name + 4 : u"");
}

}  // namespace orvena::kpx
