// kpx internals: the port record and port table, the monitor's shared state, and
// the functions the entry points, the poller and the tests share.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/base/win32-types.h"
#include "platform/kernel/threads.h"
#include "platform/net/winsock.h"
#include "platform/spooler/winsplp.h"

namespace orvena::kpx {

constexpr int kIpAddressChars = 32;
constexpr int kRememberedNameChars = 32;
constexpr int kPortNameChars = 12;  // at most 11 characters and the terminator
constexpr int kTableNameChars = 32;
constexpr int kHostNameChars = 256;
constexpr USHORT kPrinterTcpPort = 9100;
constexpr DWORD kPortStatusOnline = 0;
constexpr DWORD kPortStatusOffline = 128;  // PRINTER_STATUS_OFFLINE

struct PortTable;

// One port of the registry; lives until the library is unloaded.
struct IniPort {
  IniPort* next;
  PortTable* table;
  SOCKET socket;
  char ip_address[kIpAddressChars];            // empty while unknown
  WCHAR remembered_name[kRememberedNameChars];  // the model prefix that resolved
  USHORT tcp_port;
  HANDLE printer;  // opened at StartDocPort for the SetJob of EndDocPort
  DWORD job_id;
  WCHAR port_name[kPortNameChars];
  DWORD read_timeout;           // ms, from SetPortTimeOuts
  std::atomic<DWORD> in_use;    // a job runs: the poller leaves the port alone
  std::atomic<DWORD> open;      // between OpenPort and ClosePort: the poller polls it
};

struct PortTable {
  IniPort* ports;
  WCHAR monitor_name[kTableNameChars];
  WCHAR description[kTableNameChars];
};

// What port_add needs to know of a new port.
struct PortEntry {
  LPCWSTR name;
  const char* ip_address;  // null while unknown
  USHORT tcp_port;
};

// The monitor's state: one table, one critical section for the list and addresses.
extern CRITICAL_SECTION g_section;
extern PortTable g_table;

// Library load and unload.
void monitor_process_attach();
void monitor_process_detach();

LPMONITOR2 initialize_print_monitor2(PMONITORINIT init, PHANDLE monitor);

// Port table.
IniPort* port_add(const PortEntry* entry, PortTable* table);
IniPort* port_find(PortTable* table, LPCWSTR name);
// The serial number: the port name without "KPX_", narrowed.
void port_serial(const IniPort* port, char* serial, int capacity);

// Connection.
BOOL socket_open(IniPort* port, BOOL resolve);
BOOL socket_ready(IniPort* port, DWORD milliseconds, BOOL writing);
void socket_close(IniPort* port);

// Presence: the poller, one lookup, ICMP echo, and the queues' status.
BOOL poller_start();
void poller_stop();
BOOL get_ip_address(IniPort* port);
BOOL ping(const char* host, char* address, int address_capacity, char* name, int name_capacity);
void set_port_status(LPCWSTR port_name, DWORD status);

// The 48-byte echo request: type 8, code 0, checksum, identifier and sequence (host
// order), zero, the tick count (little-endian), then the bytes 0x20..0x3F.
constexpr int kEchoRequestSize = 48;
void build_echo_request(BYTE* request, WORD identifier, WORD sequence, DWORD tick);

// What an answer tells: the TTL it arrived with and the tick count it carries back.
struct EchoReply {
  int ttl;
  DWORD tick;
};
// True when the datagram (IPv4 header and ICMP message, as a raw socket gives it) is
// an echo reply carrying this identifier and sequence; anything else (our own
// request seen on loopback, someone else's request or reply) is not an answer.
bool read_echo_reply(const BYTE* datagram, std::size_t size, WORD identifier, WORD sequence, EchoReply& reply);

// The MONITOR2 entries.
BOOL KPX_EnumPorts(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                   LPDWORD pcReturned);
BOOL KPX_OpenPort(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
BOOL KPX_StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
BOOL KPX_WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
BOOL KPX_ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
BOOL KPX_EndDocPort(HANDLE hPort);
BOOL KPX_ClosePort(HANDLE hPort);
BOOL KPX_SetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
BOOL KPX_XcvOpenPort(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
DWORD KPX_XcvDataPort(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
                      DWORD cbOutputData, PDWORD pcbOutputNeeded);
BOOL KPX_XcvClosePort(HANDLE hXcv);
void KPX_Shutdown(HANDLE hMonitor);

}  // namespace orvena::kpx
