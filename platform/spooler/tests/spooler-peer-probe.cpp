// Test helper: drops to the user "nobody" and tries the spooler's administer
// operations, another user's job and service control; prints one
// "operation=error" line each.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winspool.h"
#include "platform/spooler/winsvc.h"

// Needs exactly two arguments but reads only the job id. It returns 2 on bad usage or when the
// identity cannot be dropped, and otherwise 0 after one report line per operation.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: spooler-peer-probe PRINTER-IS-Card JOB\n");
    return 2;
  }
  // Parsed in base 10; text that is not a number gives job 0.
  const DWORD job = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
  // The groups and gid are dropped before the uid, because once the uid leaves root the process
  // can no longer change its groups or gid.
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
    std::perror("cannot become nobody");
    return 2;
  }
  // Prints 0 on success and otherwise the thread's last error, so each line reads name=code.
  auto report = [](const char* what, bool ok) { std::printf("%s=%u\n", what, ok ? 0u : GetLastError()); };

  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(u"Intruder");
  info.pPortName = const_cast<LPWSTR>(u"TEST2");
  info.pDriverName = const_cast<LPWSTR>(u"Plain Driver");
  report("AddPrinter", AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) != nullptr);

  HANDLE h = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  // Whether or not this open succeeds, h is overwritten by the open below.
  report("OpenPrinterAdminister", OpenPrinterW(u"Card", &h, &admin));

  report("OpenPrinterUse", OpenPrinterW(u"Card", &h, nullptr));
  const DWORD value = 1;
  // SetPrinterDataW returns its error instead of setting the last error, so the error is stored
  // there for report to print.
  DWORD error = SetPrinterDataW(h, u"bits_per_pixel", REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  SetLastError(error);
  report("SetPrinterData", error == ERROR_SUCCESS);
  PRINTER_INFO_6 offline{PRINTER_STATUS_OFFLINE};
  report("SetPrinter", SetPrinterW(h, 6, reinterpret_cast<LPBYTE>(&offline), 0));
  report("SetJob", SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
  report("DeletePrinter", DeletePrinter(h));
  report("SetDefaultPrinter", SetDefaultPrinterW(u"Card"));
  DWORD needed = 0;
  BYTE buffer[2048];
  // Reads the job named on the command line, which belongs to another user.
  report("GetJob", GetJobW(h, job, 1, buffer, sizeof buffer, &needed));
  // Its own job is its own to control.
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"mine"), nullptr, nullptr};
  // This is the probe's own job id, or 0 on failure; the pause below targets this job.
  DWORD own = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  report("StartDoc", own != 0);
  report("SetOwnJob", SetJobW(h, own, 0, nullptr, JOB_CONTROL_PAUSE));
  report("EndDoc", EndDocPrinter(h));
  ClosePrinter(h);

  // Service control: anyone may look, only administrators may stop or start.
  report("OpenSCManagerAll", OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS) != nullptr);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  report("OpenServiceStop", OpenServiceW(manager, u"spooler", SERVICE_STOP) != nullptr);
  SC_HANDLE service = OpenServiceW(manager, u"spooler", SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  // Counts as success only if the query works and reports the service as running.
  report("QueryServiceStatus", QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return 0;
}
