// The status query of one queue under the watchdog, and the watchdog itself: a query
// that hangs in the spooler for 6 s starts a fresh manager, which ends this one.
#include <atomic>
#include <cstring>
#include <mutex>

#include "manager/printer-channel.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/kernel.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace {

constexpr DWORD kWatchdogMs = 6000;
constexpr char kUnknownSerial[] = "FFFFFFF";
constexpr char kBusySerial[] = "FFFFFFE";

// The armed watchdog timer; whoever takes it (the query on its way out, or the watchdog
// when it fires) deletes it, so it is deleted once.
std::atomic<HANDLE> watchdog_timer{nullptr};

void delete_watchdog_timer() {
  HANDLE timer = watchdog_timer.exchange(nullptr);
  if (timer && !DeleteTimerQueueTimer(nullptr, timer, nullptr) && GetLastError() != ERROR_IO_PENDING)
    dbg_error("DeleteTimerQueueTimer", 0);
}

// Reads a printer-data value: the spooler's error (0 for success) and the length in *got.
DWORD read_value(HANDLE printer, const char16_t* name, void* data, DWORD size, DWORD* got) {
  DWORD type = 0;
  *got = 0;
  return GetPrinterDataW(printer, name, &type, static_cast<LPBYTE>(data), size, got);
}

int query_state(LPCWSTR printer_name, int* status, char* serial) {
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printer_name, &printer, &defaults)) {
    const DWORD error = GetLastError();
    dbg_print("<FF0000>%ws\n", printer_name);
    dbg_error("OpenPrinter", error);
    return kPrinterUnreadable;
  }
  int state = kPrinterReady;
  char number[8] = {};
  DWORD got = 0;
  DWORD error = read_value(printer, u"SerialNumber", number, sizeof number, &got);
  if (error != ERROR_SUCCESS || got == 0) {
    dbg_print("<FF0000>GetPrinterData(SerialNumber for %ws): error %d\n", printer_name, error);
    state = kPrinterUnreadable;
  } else {
    number[7] = 0;
    if (serial) std::memcpy(serial, number, sizeof number);
    if (std::strcmp(number, kUnknownSerial) == 0) {
      state = kPrinterOffline;
    } else if (std::strcmp(number, kBusySerial) == 0) {
      state = kPrinterBusy;
    } else {
      std::uint32_t value = 0;
      error = read_value(printer, u"Status", &value, sizeof value, &got);
      if (error != ERROR_SUCCESS)
        dbg_print("<FF0000>GetPrinterData(Status for %ws): error %d\n", printer_name, error);
      else if (got == sizeof value)
        *status = static_cast<int>(value);
    }
  }
  ClosePrinter(printer);
  return state;
}

}  // namespace

LPCRITICAL_SECTION status_query_lock() {
  static CRITICAL_SECTION lock;
  static std::once_flag made;
  std::call_once(made, [] { InitializeCriticalSection(&lock); });
  return &lock;
}

int get_printer_state(LPCWSTR printer_name, int* status, char* serial) {
  *status = kStatusUnknown;
  if (serial) std::memcpy(serial, kUnknownSerial, sizeof kUnknownSerial);
  HANDLE timer = nullptr;
  if (CreateTimerQueueTimer(&timer, nullptr, WatchDog, nullptr, kWatchdogMs, 0, WT_EXECUTEONLYONCE))
    watchdog_timer = timer;
  else
    dbg_error("CreateTimerQueueTimer", 0);
  const int state = query_state(printer_name, status, serial);
  delete_watchdog_timer();
  return state;
}

void WatchDog(PVOID parameter, BOOLEAN timer_fired) {
  dbg_print("<DD0099>WatchDog(pv %d, tmr %d)\n", static_cast<int>(reinterpret_cast<std::intptr_t>(parameter)),
            static_cast<int>(timer_fired));
  delete_watchdog_timer();
  Sleep(500);
  // The manager's own program file (the running executable), started without options.
  WCHAR program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  WCHAR command_line[] = u"orvenamgr";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (length == 0 || length >= MAX_PATH ||
      !CreateProcessW(program, command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    dbg_error("CreateProcess", 0);
    return;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}
