// The single-instance mutex and the ending of earlier managers: a new manager (one the
// watchdog started, or one the user started) takes over from the one running.
#include "manager/single-instance.h"

#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"
#include "trace/trace.h"

namespace {
constexpr char16_t kMutexName[] = u"orvenamgr_singleInstance";
constexpr DWORD kMaxProcesses = 300;
constexpr DWORD kMaxModuleName = 100;
}  // namespace

void kill_previous_instances(LPCWSTR file_name) {
  DWORD ids[kMaxProcesses] = {};
  DWORD needed = 0;
  if (!EnumProcesses(ids, sizeof ids, &needed)) {
    dbg_error("EnumProcesses", 0);
    return;
  }
  const DWORD self = GetCurrentProcessId();
  for (DWORD i = 0; i < needed / sizeof(DWORD); ++i) {
    if (ids[i] == 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, ids[i]);
    if (!process) continue;
    WCHAR name[kMaxModuleName] = {};
    if (GetModuleBaseNameW(process, nullptr, name, kMaxModuleName) != 0 &&
        std::u16string_view(name) == std::u16string_view(file_name) && ids[i] != self) {
      TerminateProcess(process, 0);
    }
    CloseHandle(process);
  }
}

void take_single_instance() {
  if (HANDLE running = OpenMutexW(SYNCHRONIZE, FALSE, kMutexName)) {
    CloseHandle(running);
    dbg_print("<FF0000>killing a previous manager already running\n");
    kill_previous_instances(kManagerProgram);
  }
  // Held until the process ends; the name lives in the user's own namespace.
  if (!CreateMutexW(nullptr, TRUE, kMutexName)) dbg_error("CreateMutex", 0);
}
