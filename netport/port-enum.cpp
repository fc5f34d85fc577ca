// KPX_EnumPorts: levels 1 and 2, structures from the buffer's start and their
// strings from its end backwards. Every port name takes its full 12-character slot.
#include <algorithm>
#include <cstring>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

namespace {

constexpr DWORD kPortNameBytes = kPortNameChars * sizeof(WCHAR);

DWORD string_bytes(LPCWSTR text) { return static_cast<DWORD>((wide_length(text) + 1) * sizeof(WCHAR)); }

// Bytes one port takes at this level.
DWORD port_size(const PortTable* table, DWORD level) {
  if (level == 1) return sizeof(PORT_INFO_1W) + kPortNameBytes;
  return sizeof(PORT_INFO_2W) + kPortNameBytes + string_bytes(table->monitor_name) +
         string_bytes(table->description);
}

// Copies `bytes` bytes of text (terminator included) below *end; returns where it lies.
LPWSTR pack_string(LPBYTE* end, LPCWSTR text, DWORD bytes) {
  *end -= bytes;
  std::memset(*end, 0, bytes);
  std::memcpy(*end, text, std::min<DWORD>(bytes, string_bytes(text)));
  return reinterpret_cast<LPWSTR>(*end);
}

}  // namespace

BOOL KPX_EnumPorts(HANDLE hMonitor, LPWSTR, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned) {
  if (Level != 1 && Level != 2) {
    dbg_print("<FF0000>KPX_EnumPorts() unexpected level: return FALSE\n");
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* table = hMonitor ? static_cast<PortTable*>(hMonitor) : &g_table;
  EnterCriticalSection(&g_section);
  DWORD needed = 0, count = 0;
  for (IniPort* port = table->ports; port; port = port->next) {
    needed += port_size(table, Level);
    ++count;
  }
  *pcbNeeded = needed;
  *pcReturned = 0;
  if (!pPorts || cbBuf < needed) {
    LeaveCriticalSection(&g_section);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Strings start at an even offset from the end so that every WCHAR is aligned.
  LPBYTE end = pPorts + (cbBuf & ~static_cast<DWORD>(1));
  DWORD i = 0;
  for (IniPort* port = table->ports; port; port = port->next, ++i) {
    if (Level == 1) {
      PORT_INFO_1W info{};
      info.pName = pack_string(&end, port->port_name, kPortNameBytes);
      std::memcpy(pPorts + i * sizeof info, &info, sizeof info);
    } else {
      PORT_INFO_2W info{};
      info.pPortName = pack_string(&end, port->port_name, kPortNameBytes);
      info.pMonitorName = pack_string(&end, table->monitor_name, string_bytes(table->monitor_name));
      info.pDescription = pack_string(&end, table->description, string_bytes(table->description));
      info.fPortType = PORT_TYPE_WRITE | PORT_TYPE_READ;
      info.Reserved = 0;
      std::memcpy(pPorts + i * sizeof info, &info, sizeof info);
    }
  }
  *pcReturned = count;
  LeaveCriticalSection(&g_section);
  return TRUE;
}

}  // namespace orvena::kpx
