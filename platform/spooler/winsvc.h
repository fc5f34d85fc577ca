// Service control for the one service this platform runs, "spooler" (orvena-spoold
// of the current runtime root): the OpenSCManager family with the Windows
// structures, constants and error codes. Stopping asks the service to shut down
// cleanly; starting launches it detached and returns while it starts, so callers
// poll QueryServiceStatus(Ex) for the state they wait for, as on Windows.
#pragma once

#include "platform/base/win32-access.h"
#include "platform/base/win32-types.h"

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

// Service control manager access.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

// Service access.
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

// Controls.
constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x00000004;

// Service types, states and accepted controls.
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_STOPPED = 0x00000001;
constexpr DWORD SERVICE_START_PENDING = 0x00000002;
constexpr DWORD SERVICE_STOP_PENDING = 0x00000003;
constexpr DWORD SERVICE_RUNNING = 0x00000004;
constexpr DWORD SERVICE_ACCEPT_STOP = 0x00000001;

// The one database name accepted besides null.
#define SERVICES_ACTIVE_DATABASEW u"ServicesActive"

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
};
using LPSERVICE_STATUS_PROCESS = SERVICE_STATUS_PROCESS*;

enum SC_STATUS_TYPE { SC_STATUS_PROCESS_INFO = 0 };

// Opening with more than connect, enumerate and query-lock rights, and opening the
// service with start or stop rights, need administer rights (root or the owner of
// the runtime root): ERROR_ACCESS_DENIED otherwise. lpMachineName must name this
// machine (null, empty, "localhost" or "\\localhost"): RPC_S_SERVER_UNAVAILABLE
// otherwise; lpDatabaseName null or "ServicesActive": ERROR_INVALID_NAME otherwise.
SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
// "spooler" (case ignored); any other name: ERROR_SERVICE_DOES_NOT_EXIST.
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
BOOL CloseServiceHandle(SC_HANDLE hSCObject);

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
// SC_STATUS_PROCESS_INFO only; a buffer under sizeof(SERVICE_STATUS_PROCESS) gives
// ERROR_INSUFFICIENT_BUFFER with the size needed in *pcbBytesNeeded.
BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded);
// SERVICE_CONTROL_STOP asks the service to stop (ERROR_SERVICE_NOT_ACTIVE when it
// is not running, ERROR_SERVICE_CANNOT_ACCEPT_CTRL while it starts or stops);
// SERVICE_CONTROL_INTERROGATE reports the status. The status after the control
// is written to lpServiceStatus.
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
// Launches the service detached from the caller. Its program is $ORVENA_SPOOLD,
// else the one recorded by the service's last start, else the installed one; its
// arguments are lpServiceArgVectors when given, else those recorded by the
// service's last start. ERROR_SERVICE_ALREADY_RUNNING unless it is stopped.
BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors);
