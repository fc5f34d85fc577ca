// The OpenSCManager family for the "spooler" service. Its state is read from the
// daemon's instance lock and its socket: no lock holder is stopped; a holder whose
// socket takes connections is running; a holder without a socket file is still
// starting, one whose socket no longer answers is stopping.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "platform/base/runtime-root.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/service-launch.h"
#include "platform/spooler/spooler-control.h"
#include "platform/spooler/spooler-instance.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winsvc.h"

#ifndef ORVENA_INSTALLED_SPOOLD
// The program start_command falls back to when neither a non-empty ORVENA_SPOOLD nor a recorded
// command names one; a build can define another path before this point.
#define ORVENA_INSTALLED_SPOOLD "/usr/local/sbin/orvena-spoold"
#endif

// A handle is a heap object whose address is its identity: is_service tells a service handle from
// a manager handle, and access keeps the rights asked for at opening, which QueryServiceStatusEx,
// ControlService and StartServiceW test later. A handle counts as valid only while it is in
// g_handles.
struct SC_HANDLE__ {
  bool is_service = false;
  DWORD access = 0;
};

namespace {

using namespace orvena::spooler;

// How long StartServiceW waits for the launched daemon to take its instance lock.
constexpr auto kLaunchTimeout = std::chrono::seconds(10);

// Rights that open the service manager for reading only.
constexpr DWORD kManagerReadRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                     SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL | GENERIC_READ;
// Rights that open the service for reading only; asking for anything outside this set, such as
// SERVICE_START or SERVICE_STOP, requires caller_may_administer.
constexpr DWORD kServiceReadRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | READ_CONTROL | GENERIC_READ;

// Every handle handed out and not yet closed, guarded by the mutex above; live_handle and
// CloseServiceHandle look a pointer up here before touching it, so a closed or made-up handle is
// refused instead of dereferenced.
std::mutex g_handles_lock;
std::set<SC_HANDLE> g_handles;

// Allocates without throwing so that running out of memory ends as a null handle with
// ERROR_NOT_ENOUGH_MEMORY, and registers the handle before any caller can use it.
SC_HANDLE open_handle(bool is_service, DWORD access) {
  auto* handle = new (std::nothrow) SC_HANDLE__{is_service, access};
  if (!handle) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard guard(g_handles_lock);
  g_handles.insert(handle);
  return handle;
}

// The handle when it is live and of the kind asked for; otherwise null with
// ERROR_INVALID_HANDLE.
const SC_HANDLE__* live_handle(SC_HANDLE handle, bool is_service) {
  std::lock_guard guard(g_handles_lock);
  // Membership is tested first: is_service is read only from a handle known to be live.
  if (!g_handles.count(handle) || handle->is_service != is_service) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return handle;
}

// Administering the service is for root and for the user the runtime root
// belongs to (the daemon's own user); a root not made yet is anyone's to make.
bool caller_may_administer() {
  uid_t me = geteuid();
  if (me == 0) return true;
  struct stat st {};
  // A missing root allows anyone; any other stat failure, such as a permission error, denies.
  if (stat(orvena::runtime_root().c_str(), &st) != 0) return errno == ENOENT;
  return st.st_uid == me;
}

// Null or empty names this machine; one leading pair of backslashes is stripped, so a UNC-style
// "localhost" also matches. Only the three spellings below are accepted, compared exactly.
bool names_this_machine(LPCWSTR machine) {
  if (!machine || !*machine) return true;
  std::string name = to_utf8(machine);
  if (name.rfind("\\\\", 0) == 0) name.erase(0, 2);
  return name == "localhost" || name == "." || name == "127.0.0.1";
}

struct ServiceState {
  DWORD state = SERVICE_STOPPED;
  DWORD pid = 0;
};

// instance_holder gives 0 when nobody holds the lock and a negative value when the lock cannot be
// read. Example: holder 1234, socket refusing connections, socket file present gives STOP_PENDING
// with pid 1234; a negative holder whose socket accepts gives RUNNING with pid 0.
ServiceState current_state() {
  pid_t holder = instance_holder();
  if (holder == 0) return {};
  if (socket_accepts()) return {SERVICE_RUNNING, holder > 0 ? static_cast<DWORD>(holder) : 0};
  // A caller that may not read the lock file can only tell running from not.
  if (holder < 0) return {};
  struct stat st {};
  bool has_socket = lstat(socket_path().c_str(), &st) == 0;
  return {has_socket ? SERVICE_STOP_PENDING : SERVICE_START_PENDING, static_cast<DWORD>(holder)};
}

// Only a running service accepts STOP; both pending states carry a 3000 ms wait hint, and a
// stopped service reports process id 0.
SERVICE_STATUS_PROCESS status_of(const ServiceState& s) {
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = s.state;
  status.dwControlsAccepted = s.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  status.dwWaitHint = s.state == SERVICE_START_PENDING || s.state == SERVICE_STOP_PENDING ? 3000 : 0;
  status.dwProcessId = s.state == SERVICE_STOPPED ? 0 : s.pid;
  return status;
}

// Copies the fields SERVICE_STATUS shares with SERVICE_STATUS_PROCESS, leaving out the process id.
void copy_status(const SERVICE_STATUS_PROCESS& from, LPSERVICE_STATUS to) {
  to->dwServiceType = from.dwServiceType;
  to->dwCurrentState = from.dwCurrentState;
  to->dwControlsAccepted = from.dwControlsAccepted;
  to->dwWin32ExitCode = from.dwWin32ExitCode;
  to->dwServiceSpecificExitCode = from.dwServiceSpecificExitCode;
  to->dwCheckPoint = from.dwCheckPoint;
  to->dwWaitHint = from.dwWaitHint;
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The program comes from a non-empty ORVENA_SPOOLD, else the recorded program, else the installed
// path; arguments come from the caller when any are given, else from the record. Example: no
// ORVENA_SPOOLD, record {"/opt/d", ["-v"]}: no arguments runs "/opt/d -v", argument "a" runs
// "/opt/d a".
ServiceCommand start_command(DWORD count, LPCWSTR* arguments) {
  ServiceCommand recorded;
  bool have_record = recorded_service_command(recorded);
  ServiceCommand command;
  const char* from_env = std::getenv("ORVENA_SPOOLD");
  command.program = from_env && *from_env ? from_env : have_record ? recorded.program : ORVENA_INSTALLED_SPOOLD;
  if (count > 0) {
    for (DWORD i = 0; i < count; ++i) command.arguments.push_back(to_utf8(arguments[i]));
  } else if (have_record) {
    command.arguments = recorded.arguments;
  }
  return command;
}

// Waits until the launched daemon holds its instance lock (START_PENDING or
// later), or has ended.
DWORD wait_for_instance(pid_t pid) {
  // The descriptor becomes readable when the process exits; a failed open is treated as an ended
  // process, but only after the lock has been checked once, so a daemon that already holds it
  // still counts.
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  auto deadline = std::chrono::steady_clock::now() + kLaunchTimeout;
  DWORD error = ERROR_SERVICE_REQUEST_TIMEOUT;
  // Each pass checks the lock, then waits at most 10 ms for the process to end, so the lock is
  // polled about every 10 ms until the 10 s deadline leaves ERROR_SERVICE_REQUEST_TIMEOUT.
  while (std::chrono::steady_clock::now() < deadline) {
    if (instance_holder() == pid) {
      error = ERROR_SUCCESS;
      break;
    }
    if (process < 0) {
      error = ERROR_PROCESS_ABORTED;  // gone before we could watch it
      break;
    }
    pollfd exited{process, POLLIN, 0};
    if (poll(&exited, 1, 10) > 0) {
      // Another start won the race for the lock: the service runs all the same.
      pid_t holder = instance_holder();
      error = holder == pid ? ERROR_SUCCESS : holder > 0 ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_PROCESS_ABORTED;
      break;
    }
  }
  // Closes the process descriptor on every way out of the loop.
  if (process >= 0) close(process);
  return error;
}

}  // namespace

// Checks run in order: the machine, then the database name (null is accepted, otherwise only
// "ServicesActive"), then the rights, so a remote name fails before an access check is made.
SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  if (!names_this_machine(lpMachineName)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (lpDatabaseName && to_utf8(lpDatabaseName) != "ServicesActive") {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if ((dwDesiredAccess & ~kManagerReadRights) && !caller_may_administer()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return open_handle(false, dwDesiredAccess);
}

// Only the service "spooler" exists, matched without regard to case; the manager handle must be
// live and of the manager kind.
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  if (!live_handle(hSCManager, false)) return nullptr;
  if (!lpServiceName) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (wide_compare_nocase(lpServiceName, u"spooler") != 0) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  if ((dwDesiredAccess & ~kServiceReadRights) && !caller_may_administer()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return open_handle(true, dwDesiredAccess);
}

// Erasing and deleting happen under the same lock, so a second close of the same handle finds
// nothing and fails with ERROR_INVALID_HANDLE instead of freeing twice. Both handle kinds close
// here.
BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  std::lock_guard guard(g_handles_lock);
  if (!g_handles.erase(hSCObject)) return fail(ERROR_INVALID_HANDLE);
  delete hSCObject;
  return TRUE;
}

BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded) {
  const SC_HANDLE__* service = live_handle(hService, true);
  if (!service) return FALSE;
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return fail(ERROR_INVALID_LEVEL);
  if (!(service->access & SERVICE_QUERY_STATUS)) return fail(ERROR_ACCESS_DENIED);
  if (!pcbBytesNeeded) return fail(ERROR_INVALID_ADDRESS);
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) return fail(ERROR_INSUFFICIENT_BUFFER);
  SERVICE_STATUS_PROCESS status = status_of(current_state());
  std::memcpy(lpBuffer, &status, sizeof status);
  return TRUE;
}

// Goes through QueryServiceStatusEx with a local buffer, so it needs SERVICE_QUERY_STATUS too, and
// handle and access errors come before a null output pointer is reported.
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!QueryServiceStatusEx(hService, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                            &needed))
    return FALSE;
  if (!lpServiceStatus) return fail(ERROR_INVALID_ADDRESS);
  copy_status(status, lpServiceStatus);
  return TRUE;
}

// Only STOP and INTERROGATE are known controls. The current status is written out before a state
// failure is returned, so the caller sees why the control was refused.
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  const SC_HANDLE__* service = live_handle(hService, true);
  if (!service) return FALSE;
  if (!lpServiceStatus) return fail(ERROR_INVALID_ADDRESS);
  DWORD needed_right = dwControl == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                       : dwControl == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                                  : 0;
  if (!needed_right) return fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!(service->access & needed_right)) return fail(ERROR_ACCESS_DENIED);
  ServiceState state = current_state();
  copy_status(status_of(state), lpServiceStatus);
  if (state.state == SERVICE_STOPPED) return fail(ERROR_SERVICE_NOT_ACTIVE);
  if (state.state != SERVICE_RUNNING) return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  if (dwControl == SERVICE_CONTROL_STOP) {
    // A stop is only requested: the status then says STOP_PENDING without waiting for the daemon
    // to end.
    if (DWORD error = request_spooler_shutdown()) return fail(error);
    state.state = SERVICE_STOP_PENDING;
    copy_status(status_of(state), lpServiceStatus);
  }
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  const SC_HANDLE__* service = live_handle(hService, true);
  if (!service) return FALSE;
  if (!(service->access & SERVICE_START)) return fail(ERROR_ACCESS_DENIED);
  if (dwNumServiceArgs > 0 && !lpServiceArgVectors) return fail(ERROR_INVALID_PARAMETER);
  for (DWORD i = 0; i < dwNumServiceArgs; ++i)
    if (!lpServiceArgVectors[i]) return fail(ERROR_INVALID_PARAMETER);
  // Any state but stopped, including START_PENDING, counts as already running.
  if (current_state().state != SERVICE_STOPPED) return fail(ERROR_SERVICE_ALREADY_RUNNING);
  pid_t pid = 0;
  if (DWORD error = launch_detached(start_command(dwNumServiceArgs, lpServiceArgVectors), pid)) return fail(error);
  // Success means the launched daemon holds its instance lock; it may still be START_PENDING.
  if (DWORD error = wait_for_instance(pid)) return fail(error);
  return TRUE;
}
