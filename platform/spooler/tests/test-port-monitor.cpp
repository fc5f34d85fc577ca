// A port monitor for the tests (InitializePrintMonitor2). Its ports TEST1 and
// TEST2 write to $ORVENA_ROOT/port-<name>.out and log every call, in order, to
// $ORVENA_ROOT/port-<name>.log. Files the test creates steer it:
// port-<name>.hold makes WritePort wait until removed, port-<name>.fail makes it
// fail with ERROR_NOT_READY. Its registry root gets the value "Loaded". Printer
// data answers "<port>:<name>:<control id>", except "Version" (see get_data).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winsplp.h"

namespace {

// A port's name and an open flag. The handle that OpenPort gives out is the address of the port's
// entry in g_ports.
struct TestPort {
  std::string name;
  bool open = false;
};

TestPort g_ports[] = {{"TEST1"}, {"TEST2"}};
std::mutex g_lock;
MONITORINIT g_init;

// Builds for example "$ORVENA_ROOT/port-TEST2.hold". With ORVENA_ROOT unset, the files go in the
// working directory.
std::string root_file(const std::string& port, const char* suffix) {
  const char* root = std::getenv("ORVENA_ROOT");
  return std::string(root ? root : ".") + "/port-" + port + suffix;
}

// True for any existing path, directories included. Any stat error reads as absent.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Appends one line to the port's own log under the shared lock, opening and closing the file each
// time so the log keeps every call in order.
void log_call(const TestPort& port, const std::string& line) {
  std::lock_guard guard(g_lock);
  if (FILE* f = std::fopen(root_file(port.name, ".log").c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

BOOL enum_ports(HANDLE, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Each entry is the struct plus six WCHARs, since both names are five characters and a NUL. The
  // copies below therefore move exactly a name and its terminator.
  constexpr DWORD kEach = sizeof(PORT_INFO_1W) + 6 * sizeof(WCHAR);
  *needed = kEach * 2;
  *returned = 0;
  // A null or too small buffer reports the full size in needed and zero returned, which is what
  // the first call of the two-call pattern expects.
  if (!buffer || size < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer);
  // Layout: the two PORT_INFO_1W structs come first, then the two names packed behind them, with
  // each pName pointing into the same buffer.
  auto* strings = reinterpret_cast<WCHAR*>(buffer + 2 * sizeof(PORT_INFO_1W));
  for (int i = 0; i < 2; ++i) {
    std::u16string name = orvena::spooler::to_utf16(g_ports[i].name);
    std::memcpy(strings + 6 * i, name.c_str(), 6 * sizeof(WCHAR));
    info[i].pName = strings + 6 * i;
  }
  *returned = 2;
  return TRUE;
}

// Matches the name exactly against TEST1 and TEST2. Opening a port twice gives the same handle,
// and any other name fails with ERROR_UNKNOWN_PORT.
BOOL open_port(HANDLE, LPWSTR name, PHANDLE handle) {
  std::string port = orvena::spooler::to_utf8(name);
  for (auto& p : g_ports) {
    if (p.name == port) {
      p.open = true;
      log_call(p, "OpenPort");
      *handle = &p;
      return TRUE;
    }
  }
  SetLastError(ERROR_UNKNOWN_PORT);
  return FALSE;
}

BOOL start_doc(HANDLE h, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
  auto* port = static_cast<TestPort*>(h);
  // The document info is read as DOC_INFO_1W whatever level says, and only its document name is
  // logged.
  auto* doc = reinterpret_cast<DOC_INFO_1W*>(info);
  log_call(*port, "StartDocPort " + orvena::spooler::to_utf8(printer) + " job " + std::to_string(job) + " level " +
                      std::to_string(level) + " doc " + orvena::spooler::to_utf8(doc ? doc->pDocName : nullptr));
  return TRUE;
}

// Polls every 10 ms, with no time limit, while the hold file exists, blocking the calling thread,
// and only then checks the fail file. Writes append to the .out file, so every write of every job
// adds to that one file. Each failure reports zero bytes written, and only a successful write is
// logged.
BOOL write_port(HANDLE h, LPBYTE data, DWORD size, LPDWORD written) {
  auto* port = static_cast<TestPort*>(h);
  *written = 0;
  while (exists(root_file(port->name, ".hold"))) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (exists(root_file(port->name, ".fail"))) {
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  FILE* out = std::fopen(root_file(port->name, ".out").c_str(), "ab");
  if (!out) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  *written = size;
  log_call(*port, "WritePort " + std::to_string(size));
  return TRUE;
}

// Always fails with ERROR_NOT_READY and zero bytes read.
BOOL read_port(HANDLE, LPBYTE, DWORD, LPDWORD read) {
  *read = 0;
  SetLastError(ERROR_NOT_READY);
  return FALSE;
}

BOOL end_doc(HANDLE h) {
  log_call(*static_cast<TestPort*>(h), "EndDocPort");
  return TRUE;
}

BOOL close_port(HANDLE h) {
  auto* port = static_cast<TestPort*>(h);
  port->open = false;
  log_call(*port, "ClosePort");
  return TRUE;
}

// Other names answer for example "TEST1:Color:5" for the name Color and control 5, which is 13
// bytes. Sizes are compared and copied in bytes, and the value is narrow text placed in the LPWSTR
// buffer. A value larger than out_size copies nothing and leaves returned unset.
BOOL get_data(HANDLE h, DWORD control, LPWSTR name, LPWSTR, DWORD, LPWSTR out, DWORD out_size, LPDWORD returned) {
  auto* port = static_cast<TestPort*>(h);
  const std::string what = orvena::spooler::to_utf8(name);
  // "Version" behaves as the card monitor's: a NUL-terminated text, reported as 8 bytes.
  std::string value = what == "Version" ? port->name + " firmware 1.2.3" + std::string(1, '\0')
                                        : port->name + ":" + what + ":" + std::to_string(control);
  if (value.size() > out_size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(out, value.data(), value.size());
  *returned = what == "Version" ? 8 : static_cast<DWORD>(value.size());
  return TRUE;
}

// Logs only ReadTotalTimeoutConstant, so the test language monitor's setting appears as
// "SetPortTimeOuts 10000".
BOOL set_timeouts(HANDLE h, LPCOMMTIMEOUTS timeouts, DWORD) {
  log_call(*static_cast<TestPort*>(h), "SetPortTimeOuts " + std::to_string(timeouts->ReadTotalTimeoutConstant));
  return TRUE;
}

void shutdown(HANDLE) {}

MONITOR2 g_table = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnEnumPorts = enum_ports;
  t.pfnOpenPort = open_port;
  t.pfnStartDocPort = start_doc;
  t.pfnWritePort = write_port;
  t.pfnReadPort = read_port;
  t.pfnEndDocPort = end_doc;
  t.pfnClosePort = close_port;
  t.pfnGetPrinterDataFromPort = get_data;
  t.pfnSetPortTimeOuts = set_timeouts;
  t.pfnShutdown = shutdown;
  return t;
}();

}  // namespace

// Writes REG_DWORD Loaded = 1 at its registry root and creates the Ports subkey. If either step
// fails it returns null and leaves the monitor handle unset. On success the monitor handle is the
// table's own address.
extern "C" __attribute__((visibility("default"))) LPMONITOR2 InitializePrintMonitor2(PMONITORINIT init,
                                                                                     PHANDLE monitor) {
  g_init = *init;
  const DWORD one = 1;
  HANDLE ports = nullptr;
  if (init->pMonitorReg->fpSetValue(init->hckRegistryRoot, u"Loaded", REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                    sizeof one, init->hSpooler) != ERROR_SUCCESS ||
      init->pMonitorReg->fpCreateKey(init->hckRegistryRoot, u"Ports", 0, KEY_ALL_ACCESS, nullptr, &ports, nullptr,
                                     init->hSpooler) != ERROR_SUCCESS)
    return nullptr;
  init->pMonitorReg->fpCloseKey(ports, init->hSpooler);
  *monitor = &g_table;
  return &g_table;
}
