// The spooler's side of the monitor interface: the function tables a language
// monitor (MONITOREX, entry point InitializePrintMonitor) and a port monitor
// (MONITOR2, entry point InitializePrintMonitor2) hand to the spooler, and the
// registry functions the spooler gives a port monitor in MONITORINIT.
#pragma once

#include "platform/base/win32-types.h"
#include "platform/spooler/winspool.h"

using REGSAM = DWORD;
using PFILETIME = FILETIME*;

// Five DWORDs in this order. The test language monitor fills it by aggregate initialisation, so
// changing the order changes which timeout each value sets.
struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

// The 17 entries of a language monitor's table (and the lower port's, as the
// language monitor sees it through OpenPortEx).
struct MONITOR {
  BOOL (*pfnEnumPorts)(LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned);
  BOOL (*pfnOpenPort)(LPWSTR pName, PHANDLE pHandle);
  // pMonitor is the lower port monitor's table. The language monitor calls through it with the
  // handle that the lower pfnOpenPort returns.
  BOOL (*pfnOpenPortEx)(LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR* pMonitor);
  BOOL (*pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL (*pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  // pcbRead and pcbWritten count bytes, just as cbBuf and cbBuffer do.
  BOOL (*pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL (*pfnEndDocPort)(HANDLE hPort);
  BOOL (*pfnClosePort)(HANDLE hPort);
  BOOL (*pfnAddPort)(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL (*pfnAddPortEx)(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL (*pfnConfigurePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnDeletePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  // cbInBuffer, cbOutBuffer and lpcbReturned are byte sizes even though the buffers are typed as
  // wide strings. The test port monitor copies narrow text into lpOutBuffer.
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                    DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                    LPDWORD lpcbReturned);
  // The test language monitor passes 0 as reserved.
  BOOL (*pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  DWORD (*pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                          PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL (*pfnXcvClosePort)(HANDLE hXcv);
};
using LPMONITOR = MONITOR*;
// Holds only while every entry is a pointer-sized function pointer. Adding or removing an entry
// breaks it.
static_assert(sizeof(MONITOR) == 17 * sizeof(void*), "MONITOR holds 17 entries");

// The test language monitor sets dwMonitorSize to sizeof(MONITOR), which is the size of the table
// alone.
struct MONITOREX {
  DWORD dwMonitorSize;
  MONITOR Monitor;
};
using LPMONITOREX = MONITOREX*;

// A port monitor's table: every entry takes the monitor handle the monitor gave
// at initialisation. Its size (176) ends with the used-ports notifications.
struct MONITOR2 {
  DWORD cbSize;
  // Entries that list, open or manage ports take hMonitor, the handle the monitor returned from
  // InitializePrintMonitor2. Entries that work on an open port take hPort instead.
  BOOL (*pfnEnumPorts)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf,
                       LPDWORD pcbNeeded, LPDWORD pcReturned);
  BOOL (*pfnOpenPort)(HANDLE hMonitor, LPWSTR pName, PHANDLE pHandle);
  BOOL (*pfnOpenPortEx)(HANDLE hMonitor, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName,
                        PHANDLE pHandle, MONITOR2* pMonitor2);
  BOOL (*pfnStartDocPort)(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
  BOOL (*pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
  BOOL (*pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
  BOOL (*pfnEndDocPort)(HANDLE hPort);
  BOOL (*pfnClosePort)(HANDLE hPort);
  BOOL (*pfnAddPort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
  BOOL (*pfnAddPortEx)(HANDLE hMonitor, LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
  BOOL (*pfnConfigurePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnDeletePort)(HANDLE hMonitor, LPWSTR pName, HWND hWnd, LPWSTR pPortName);
  BOOL (*pfnGetPrinterDataFromPort)(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                    DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer,
                                    LPDWORD lpcbReturned);
  BOOL (*pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
  BOOL (*pfnXcvOpenPort)(HANDLE hMonitor, LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
  DWORD (*pfnXcvDataPort)(HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData,
                          PBYTE pOutputData, DWORD cbOutputData, PDWORD pcbOutputNeeded);
  BOOL (*pfnXcvClosePort)(HANDLE hXcv);
  // Called with hMonitor. The test port monitor's version does nothing.
  void (*pfnShutdown)(HANDLE hMonitor);
  DWORD (*pfnSendRecvBidiDataFromPort)(HANDLE hPort, DWORD dwAccessBit, LPCWSTR pAction, void* pReqData,
                                       void** ppResData);
  DWORD (*pfnNotifyUsedPorts)(HANDLE hMonitor, DWORD cPorts, PCWSTR* ppszPorts);
  DWORD (*pfnNotifyUnusedPorts)(HANDLE hMonitor, DWORD cPorts, PCWSTR* ppszPorts);
};
using LPMONITOR2 = MONITOR2*;
using PMONITOR2 = MONITOR2*;
// With 8-byte pointers, cbSize is padded to 8 bytes and the 21 entries add 168, giving 8 + 168 =
// 176.
static_assert(sizeof(MONITOR2) == 176, "MONITOR2 is 176 bytes");

// Registry functions a port monitor uses on the keys below its root. Every
// function takes the spooler handle of MONITORINIT and returns a Windows error.
struct MONITORREG {
  DWORD cbSize;
  // hcKey is either MONITORINIT's hckRegistryRoot or a key that an earlier fpCreateKey or
  // fpOpenKey returned. Keys obtained this way are closed with fpCloseKey, as the test port
  // monitor does with Ports.
  LONG (*fpCreateKey)(HANDLE hcKey, LPCWSTR pszSubKey, DWORD dwOptions, REGSAM samDesired,
                      PSECURITY_ATTRIBUTES pSecurityAttributes, PHANDLE phckResult, PDWORD pdwDisposition,
                      HANDLE hSpooler);
  LONG (*fpOpenKey)(HANDLE hcKey, LPCWSTR pszSubKey, REGSAM samDesired, PHANDLE phkResult, HANDLE hSpooler);
  LONG (*fpCloseKey)(HANDLE hcKey, HANDLE hSpooler);
  LONG (*fpDeleteKey)(HANDLE hcKey, LPCWSTR pszSubKey, HANDLE hSpooler);
  LONG (*fpEnumKey)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszName, PDWORD pcchName, PFILETIME pftLastWriteTime,
                    HANDLE hSpooler);
  LONG (*fpQueryInfoKey)(HANDLE hcKey, PDWORD pcSubKeys, PDWORD pcbKey, PDWORD pcValues, PDWORD pcbValue,
                         PDWORD pcbData, PDWORD pcbSecurityDescriptor, PFILETIME pftLastWriteTime,
                         HANDLE hSpooler);
  // cbData is the byte size of pData, for example 4 for the REG_DWORD that the test port monitor
  // writes.
  LONG (*fpSetValue)(HANDLE hcKey, LPCWSTR pszValue, DWORD dwType, const BYTE* pData, DWORD cbData,
                     HANDLE hSpooler);
  LONG (*fpDeleteValue)(HANDLE hcKey, LPCWSTR pszValue, HANDLE hSpooler);
  LONG (*fpEnumValue)(HANDLE hcKey, DWORD dwIndex, LPWSTR pszValue, PDWORD pcbValue, PDWORD pType,
                      PBYTE pData, PDWORD pcbData, HANDLE hSpooler);
  LONG (*fpQueryValue)(HANDLE hcKey, LPCWSTR pszValue, PDWORD pType, PBYTE pData, PDWORD pcbData,
                       HANDLE hSpooler);
};
using PMONITORREG = MONITORREG*;

// Filled by the spooler for InitializePrintMonitor2. The test port monitor keeps a copy of it, and
// hSpooler is passed back on every MONITORREG call.
struct MONITORINIT {
  DWORD cbSize;
  HANDLE hSpooler;
  // Handle of the monitor's own registry root, used through the pMonitorReg functions rather than
  // the registry API.
  HANDLE hckRegistryRoot;
  PMONITORREG pMonitorReg;
  BOOL bLocal;
  LPCWSTR pszServerName;
};
using PMONITORINIT = MONITORINIT*;

// Entry points the spooler looks up in a monitor library.
using InitializePrintMonitorFn = LPMONITOREX (*)(LPWSTR pRegistryRoot);
using InitializePrintMonitor2Fn = LPMONITOR2 (*)(PMONITORINIT pMonitorInit, PHANDLE phMonitor);

// Severity of a port status (PORT_INFO_3::dwSeverity).
constexpr DWORD PORT_STATUS_TYPE_ERROR = 1;
constexpr DWORD PORT_STATUS_TYPE_WARNING = 2;
constexpr DWORD PORT_STATUS_TYPE_INFO = 3;
