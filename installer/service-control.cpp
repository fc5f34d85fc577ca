// Stopping and starting the spooler service, and ending its process when it does
// not stop.
#include "installer/install.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/threads.h"
#include "platform/spooler/winspool.h"
#include "platform/spooler/winsvc.h"
#include "trace/trace.h"

namespace kastelin {

namespace {

// ChangeServiceStatus queries the state every 300 ms until 30000 ms have passed since the call
// began. That is about 100 polls at most, and fewer when the queries themselves take time.
constexpr DWORD kPollMs = 300;
constexpr DWORD kGiveUpMs = 30000;
// The spooler's executable on this platform.
constexpr const WCHAR* kSpoolerProcess = u"orvena-spoold";

// The process id the service reports for the running spooler, 0 when unknown.
DWORD spooler_process_id() {
  // Connect rights are enough because the service status is only read here, and any failure on the
  // way yields 0.
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!manager) return 0;
  DWORD pid = 0;
  if (SC_HANDLE service = OpenServiceW(manager, u"spooler", SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                             &needed))
      pid = status.dwProcessId;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return pid;
}

// A started spooler runs before its callers' connections to it are made again: the
// start is complete once a printer listing succeeds.
bool spooler_takes_calls() {
  // With no buffer, the listing normally fails for want of room. So success, or any error other
  // than RPC_S_SERVER_UNAVAILABLE, counts as the spooler answering.
  DWORD needed = 0, count = 0;
  return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count) ||
         GetLastError() != RPC_S_SERVER_UNAVAILABLE;
}

}  // namespace

// Sends a stop for SERVICE_CONTROL_STOP and a start for any other value, then polls until the
// reported state equals control itself. A start therefore ends only when called with
// SERVICE_RUNNING, which also needs a printer listing to succeed. Returns false on any failed call
// or once kGiveUpMs has passed, and closes both handles in every case.
bool ChangeServiceStatus(DWORD control) {
  // Taken before the manager is opened, so the time limit covers the whole call. The unsigned
  // subtraction in the check stays right across a wrap of the tick counter.
  const DWORD started = GetTickCount();
  dbg_print("ChangeServiceStatus(%d)\n", static_cast<int>(control));
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    dbg_error("OpenSCManager", 0);
    return false;
  }
  SC_HANDLE service = OpenServiceW(manager, u"spooler", SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) {
    dbg_error("OpenService", 0);
    CloseServiceHandle(manager);
    return false;
  }
  bool ok = true;
  if (control == SERVICE_CONTROL_STOP) {
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
      dbg_error("ControlService", 0);
      ok = false;
    }
  } else if (!StartServiceW(service, 0, nullptr)) {
    dbg_error("StartService", 0);
    ok = false;
  }
  while (ok) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status), sizeof status,
                              &needed)) {
      dbg_error("QueryServiceStatusEx", 0);
      ok = false;
    } else if (status.dwCurrentState == control && (control != SERVICE_RUNNING || spooler_takes_calls())) {
      break;
    } else if (GetTickCount() - started > kGiveUpMs) {
      dbg_print("<FF0000>Wait timed out\n");
      ok = false;
    } else {
      Sleep(kPollMs);
    }
  }
  if (ok) dbg_print("Service %s successfully\n", control == SERVICE_CONTROL_STOP ? "stopped" : "started");
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return ok;
}

void reset_spooler_stop() {
  // Read before the stop attempt, while the service still names its process, so a spooler that
  // will not stop can still be ended by its id.
  const DWORD pid = spooler_process_id();
  if (ChangeServiceStatus(SERVICE_CONTROL_STOP)) return;
  dbg_print("<FF0000>Attempt to stop spooler service timed out\n");
  dbg_print("Killing process %ws\n", kSpoolerProcess);
  // Only this runtime's spooler: other spoolers of the machine are not ours to end.
  bool killed = pid != 0 && kill_process(kSpoolerProcess, pid);
  if (killed && is_wow64()) {
    dbg_print("Killing process %ws\n", u"splwow64.exe");
    killed = kill_process(u"splwow64.exe", 0);
  }
  if (!killed) dbg_print("<FF0000>Could not kill services\n");
}

// Ends every process whose executable name matches case-insensitively, or only the one with
// only_pid when that is nonzero. A process that cannot be opened or ended is logged and skipped.
// Returns true when at least one process ended: for example, two matches with one refusing
// termination still give true.
bool kill_process(const WCHAR* name, DWORD only_pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  int ended = 0;
  // Both the invalid value and a null handle count as a failed snapshot.
  if (snapshot != INVALID_HANDLE_VALUE && snapshot) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      if (wide_compare_nocase(entry.szExeFile, name) != 0) continue;
      if (only_pid != 0 && entry.th32ProcessID != only_pid) continue;
      HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
      if (!process) {
        dbg_error("OpenProcess", 0);
        continue;
      }
      if (TerminateProcess(process, 0))
        ++ended;
      else
        dbg_error("TerminateProcess", 0);
      CloseHandle(process);
    }
    CloseHandle(snapshot);
  } else {
    dbg_error("CreateToolhelp32Snapshot", 0);
  }
  if (ended == 0) dbg_print("<FF0000>Process %ws not killed\n", name);
  return ended > 0;
}

// This platform has no 32-bit subsystem on a 64-bit system to ask about.
bool is_wow64() { return false; }

}  // namespace kastelin
