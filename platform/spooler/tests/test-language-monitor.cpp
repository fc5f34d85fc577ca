// A language monitor for the tests (InitializePrintMonitor): stacked on the port
// monitor, it passes the job's bytes down and runs the copies protocol the card
// language monitor relies on: it reads the copy count from the job's device
// mode, restarts the job in the spooler while copies remain, and ends the last
// copy with LAST_PAGE_EJECTED and DELETE. Calls are logged to $ORVENA_ROOT/lm.log.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winsplp.h"

namespace {

// State for one open port: a copy of the lower port monitor's table and its handle, the printer
// name used to reopen the printer for job calls, the current job, and the copies left, counting
// the one now printing. A remaining of 0 means the next StartDocPort begins a new job and reads
// its copy count.
struct LangPort {
  MONITOR lower{};
  HANDLE lower_handle = nullptr;
  std::u16string printer;
  DWORD job_id = 0;
  int remaining = 0;
};

// Serialises appends to lm.log across the threads that call log_call.
std::mutex g_lock;

// Opens lm.log for appending on each call and closes it again, so lines from earlier runs stay and
// each line is flushed before the call returns. Falls back to the working directory when
// ORVENA_ROOT is unset.
void log_call(const std::string& line) {
  std::lock_guard guard(g_lock);
  const char* root = std::getenv("ORVENA_ROOT");
  if (FILE* f = std::fopen((std::string(root ? root : ".") + "/lm.log").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Opens the printer with RAW as datatype and full access, so that GetJob and SetJob are allowed.
// On failure it logs the error and returns null, which the callers pass on.
HANDLE open_job_printer(const std::u16string& printer) {
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW defaults{const_cast<LPWSTR>(u"RAW"), nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printer.c_str(), &h, &defaults)) log_call("OpenPrinter failed " + std::to_string(GetLastError()));
  return h;
}

// Replaces only a job's status text: it reads level 1 (a size query first), points pStatus at
// text, and writes it back with no control command. A failed read leaves the job untouched and
// writes no log line.
void set_status(HANDLE printer, DWORD job, const char16_t* text) {
  DWORD needed = 0;
  GetJobW(printer, job, 1, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  if (!GetJobW(printer, job, 1, buffer.data(), needed, &needed)) return;
  auto* info = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
  info->pStatus = const_cast<LPWSTR>(text);
  if (!SetJobW(printer, job, 1, buffer.data(), 0)) log_call("SetJob status failed " + std::to_string(GetLastError()));
}

// Copies the lower monitor's table into a new LangPort and opens the lower port under it. On
// failure the LangPort is freed; the lower monitor's error is read before the delete and set again
// after it, so the spooler sees that error.
BOOL open_port_ex(LPWSTR port, LPWSTR printer, PHANDLE handle, MONITOR* lower) {
  auto* p = new LangPort;
  p->lower = *lower;
  p->printer = printer;
  if (!lower->pfnOpenPort(port, &p->lower_handle)) {
    DWORD error = GetLastError();
    delete p;
    SetLastError(error);
    return FALSE;
  }
  log_call("OpenPortEx " + orvena::spooler::to_utf8(port) + " " + orvena::spooler::to_utf8(printer));
  *handle = p;
  return TRUE;
}

BOOL start_doc(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  auto* p = static_cast<LangPort*>(h);
  p->job_id = job;
  // Only the first copy of a job reads the count: dmCopies from the level-2 device mode, or 1 if
  // that is missing or not positive. With dmCopies 3 this logs requested copies 3, and the two
  // restarts that follow log remaining copies 2 and then 1.
  if (p->remaining == 0) {
    HANDLE hp = open_job_printer(p->printer);
    DWORD needed = 0;
    GetJobW(hp, job, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    p->remaining = 1;
    if (GetJobW(hp, job, 2, buffer.data(), needed, &needed)) {
      auto* j = reinterpret_cast<JOB_INFO_2W*>(buffer.data());
      if (j->pDevMode && j->pDevMode->dmCopies > 0) p->remaining = j->pDevMode->dmCopies;
    }
    ClosePrinter(hp);
    log_call("requested copies: " + std::to_string(p->remaining));
  } else {
    log_call("remaining copies: " + std::to_string(p->remaining));
  }
  // Read interval 500, read total constant 10000 and write total constant 20000, with both
  // multipliers 0. The test port monitor logs the 10000.
  COMMTIMEOUTS timeouts{500, 0, 10000, 0, 20000};
  p->lower.pfnSetPortTimeOuts(p->lower_handle, &timeouts, 0);
  return p->lower.pfnStartDocPort(p->lower_handle, printer, job, level, info);
}

BOOL write_port(HANDLE h, LPBYTE data, DWORD size, LPDWORD written) {
  auto* p = static_cast<LangPort*>(h);
  return p->lower.pfnWritePort(p->lower_handle, data, size, written);
}

// Reading back from the printer is not offered, so every call fails with ERROR_INVALID_FUNCTION.
BOOL read_port(HANDLE, LPBYTE, DWORD, LPDWORD) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

// Sets the job's status and ends the lower document before deciding what comes next. With copies
// left it restarts the job, so the spooler runs StartDocPort on this port again. On the last copy
// it reports the last page ejected and then deletes the job. The lower EndDocPort result is what
// gets returned, but the job control calls run either way.
BOOL end_doc(HANDLE h) {
  auto* p = static_cast<LangPort*>(h);
  HANDLE hp = open_job_printer(p->printer);
  set_status(hp, p->job_id, u"card printed without errors");
  BOOL ok = p->lower.pfnEndDocPort(p->lower_handle);
  if (--p->remaining > 0) {
    if (!SetJobW(hp, p->job_id, 0, nullptr, JOB_CONTROL_RESTART)) log_call("SetJob restart failed");
  } else {
    // Resets to 0 even when remaining has dropped below zero, as happens when EndDocPort comes
    // without a counted StartDocPort, so the next job reads its count afresh.
    p->remaining = 0;
    if (!SetJobW(hp, p->job_id, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED)) log_call("SetJob LPE failed");
    if (!SetJobW(hp, p->job_id, 0, nullptr, JOB_CONTROL_DELETE)) log_call("SetJob delete failed");
  }
  ClosePrinter(hp);
  log_call("EndDocPort job " + std::to_string(p->job_id));
  return ok;
}

// Frees the LangPort after the lower port is closed, so the handle must not be used after this
// call.
BOOL close_port(HANDLE h) {
  auto* p = static_cast<LangPort*>(h);
  BOOL ok = p->lower.pfnClosePort(p->lower_handle);
  delete p;
  log_call("ClosePort");
  return ok;
}

BOOL get_data(HANDLE h, DWORD control, LPWSTR name, LPWSTR in, DWORD in_size, LPWSTR out, DWORD out_size,
              LPDWORD returned) {
  auto* p = static_cast<LangPort*>(h);
  log_call("GetPrinterDataFromPort " + orvena::spooler::to_utf8(name));
  return p->lower.pfnGetPrinterDataFromPort(p->lower_handle, control, name, in, in_size, out, out_size, returned);
}

// Only seven entries are filled and the rest stay null. dwMonitorSize is the size of MONITOR
// alone, not of MONITOREX.
MONITOREX g_table = [] {
  MONITOREX t{};
  t.dwMonitorSize = sizeof(MONITOR);
  t.Monitor.pfnOpenPortEx = open_port_ex;
  t.Monitor.pfnStartDocPort = start_doc;
  t.Monitor.pfnWritePort = write_port;
  t.Monitor.pfnReadPort = read_port;
  t.Monitor.pfnEndDocPort = end_doc;
  t.Monitor.pfnClosePort = close_port;
  t.Monitor.pfnGetPrinterDataFromPort = get_data;
  return t;
}();

}  // namespace

// Refuses a null or empty registry root with ERROR_INVALID_PARAMETER. Otherwise it returns the one
// static table, which every port shares; per-port state lives in LangPort.
extern "C" __attribute__((visibility("default"))) LPMONITOREX InitializePrintMonitor(LPWSTR root) {
  if (!root || !*root) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  log_call("InitializePrintMonitor " + orvena::spooler::to_utf8(root));
  return &g_table;
}
