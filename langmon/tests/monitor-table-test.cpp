// The monitor's table called directly, in this process, the way the spooler calls
// it: entry point and registry value, port names, ReadPort, and two status queries
// of one port at once. Below it: the test USB port monitor and a real vprinter.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "langmon/tests/langmon-rig.h"
#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winsplp.h"

namespace langmon_test {
namespace {

// Registry root handed to the monitor's entry point by load_monitor. The entry-point test reads
// EOJTimeout back from this same key. It is a writable array because the entry point takes a
// non-const string.
WCHAR kRoot[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\OrvenaLang";

// The test USB port monitor, loaded here, seen through the lower table a language
// monitor gets (its entries without the monitor handle).
LPMONITOR2 g_usb = nullptr;
// The handle the USB monitor's initializer returns. usb_open passes it back on every open, because
// the lower table's OpenPort has no monitor-handle parameter.
HANDLE g_usb_monitor = nullptr;
BOOL usb_open(LPWSTR name, PHANDLE handle) { return g_usb->pfnOpenPort(g_usb_monitor, name, handle); }

// Loads the USB test monitor and copies its MONITOR2 entries into a plain MONITOR table. OpenPort
// is the exception: it is routed through usb_open so the handle is supplied. Entries not listed
// stay null from the value-initialised t. This must run before any port is opened with `lower`,
// since usb_open reads g_usb.
MONITOR usb_lower_table() {
  void* library = dlopen(USB_TEST_PORT_PATH, RTLD_NOW | RTLD_LOCAL);
  auto init = reinterpret_cast<InitializePrintMonitor2Fn>(dlsym(library, "InitializePrintMonitor2"));
  // The USB monitor gets zeroed init data; only its returned table and handle are used here.
  MONITORINIT unused{};
  g_usb = init(&unused, &g_usb_monitor);
  MONITOR t{};
  t.pfnOpenPort = usb_open;
  t.pfnStartDocPort = g_usb->pfnStartDocPort;
  t.pfnWritePort = g_usb->pfnWritePort;
  t.pfnReadPort = g_usb->pfnReadPort;
  t.pfnEndDocPort = g_usb->pfnEndDocPort;
  t.pfnClosePort = g_usb->pfnClosePort;
  t.pfnSetPortTimeOuts = g_usb->pfnSetPortTimeOuts;
  return t;
}

// Returns null when the entry point is not found, and every test's first assertion stops on that.
LPMONITOREX load_monitor() {
  void* library = dlopen(ORVENALANG_PATH, RTLD_NOW | RTLD_LOCAL);
  auto init = reinterpret_cast<InitializePrintMonitorFn>(dlsym(library, "InitializePrintMonitor"));
  return init ? init(kRoot) : nullptr;
}

// One rig for the suite: the monitor, once loaded here, keeps the namespace and
// the device folder it started with.
class LangmonTable : public ::testing::Test {
 protected:
  // Runs once per suite. The scenario delays each printer answer by 300 ms, which lets the
  // busy-port test overlap two status queries. The rig exists before the monitor is loaded, so the
  // monitor starts inside the rig's namespace and device folder.
  static void SetUpTestSuite() {
    shared_rig = new Rig({.scenario = "delay 300"});
    shared_monitor = load_monitor();
    shared_lower = usb_lower_table();
  }
  // Only the rig is destroyed; both libraries and their tables stay loaded for the rest of the
  // process.
  static void TearDownTestSuite() {
    delete shared_rig;
    shared_rig = nullptr;
  }
  static Rig* shared_rig;
  static LPMONITOREX shared_monitor;
  static MONITOR shared_lower;
  Rig& rig = *shared_rig;
  LPMONITOREX monitor = shared_monitor;
  MONITOR& lower = shared_lower;
};
Rig* LangmonTable::shared_rig = nullptr;
LPMONITOREX LangmonTable::shared_monitor = nullptr;
MONITOR LangmonTable::shared_lower{};

TEST_F(LangmonTable, EntryPointChecksItsRootAndWritesTheEndOfJobTimeOut) {
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->dwMonitorSize, sizeof(MONITOR));
  EXPECT_EQ(monitor->Monitor.pfnOpenPort, nullptr);
  EXPECT_NE(monitor->Monitor.pfnOpenPortEx, nullptr);
  EXPECT_NE(monitor->Monitor.pfnGetPrinterDataFromPort, nullptr);
  // RTLD_NOLOAD returns the library load_monitor already loaded, so this is the same entry point
  // rather than a second copy.
  auto init = reinterpret_cast<InitializePrintMonitorFn>(dlsym(dlopen(ORVENALANG_PATH, RTLD_NOW | RTLD_NOLOAD),
                                                               "InitializePrintMonitor"));
  // An empty root is refused with ERROR_INVALID_PARAMETER; a null root is refused too, but its
  // error code is not checked.
  WCHAR empty[] = u"";
  EXPECT_EQ(init(empty), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(init(nullptr), nullptr);

  // The successful init(kRoot) in SetUpTestSuite wrote EOJTimeout under the root. It must come
  // back as exactly 8 bytes of REG_BINARY with these contents.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE value[16] = {};
  DWORD type = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, u"EOJTimeout", nullptr, &type, value, &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_BINARY);
  ASSERT_EQ(size, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value), 8), std::string("\x60\xEA\0\0\0\0\0\0", 8));
}

TEST_F(LangmonTable, APortOpensOnceWhateverTheLetterCaseAndNeverReads) {
  ASSERT_NE(monitor, nullptr);
  WCHAR port[] = u"USB002", again[] = u"usb002", printer[] = u"Card";
  HANDLE handle = nullptr, second = nullptr;
  // The second name differs only in letter case, yet it is refused with ERROR_BUSY while the first
  // handle is open. Port names therefore compare without regard to case.
  ASSERT_TRUE(monitor->Monitor.pfnOpenPortEx(port, printer, &handle, &lower));
  EXPECT_FALSE(monitor->Monitor.pfnOpenPortEx(again, printer, &second, &lower));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  BYTE buffer[8];
  DWORD read = 0;
  EXPECT_FALSE(monitor->Monitor.pfnReadPort(handle, buffer, sizeof buffer, &read));
  // A different port name is used, so the refusal can only come from the lower table lacking
  // ReadPort, not from the port being busy.
  MONITOR incomplete = lower;
  incomplete.pfnReadPort = nullptr;
  WCHAR other[] = u"USB001";
  EXPECT_FALSE(monitor->Monitor.pfnOpenPortEx(other, printer, &second, &incomplete));
  EXPECT_EQ(GetLastError(), 3007u) << "ERROR_INVALID_PRINT_MONITOR";
  // Closing must also end the port's watcher thread, which the trace reports once; after that the
  // same name opens again.
  EXPECT_TRUE(monitor->Monitor.pfnClosePort(handle));
  EXPECT_TRUE(rig.trace().wait_for("PNP Spy thread terminated", 1)) << "ClosePort did not end the watcher";
  EXPECT_TRUE(monitor->Monitor.pfnOpenPortEx(port, printer, &second, &lower)) << "a closed port opens again";
  EXPECT_TRUE(monitor->Monitor.pfnClosePort(second));
}

TEST_F(LangmonTable, ASecondQueryOfThePortWhileOneRunsIsBusy) {
  ASSERT_NE(monitor, nullptr);
  WCHAR port[] = u"USB002", printer[] = u"Card", status[] = u"Status";
  HANDLE handle = nullptr;
  ASSERT_TRUE(monitor->Monitor.pfnOpenPortEx(port, printer, &handle, &lower));
  // The first query runs on its own thread and blocks on the 300 ms answer. first_done shows it
  // was still blocked when the second query was refused.
  std::atomic<bool> first_done{false};
  BOOL first_ok = FALSE;
  std::jthread first([&] {
    WCHAR out[8];
    DWORD returned = 0;
    first_ok = monitor->Monitor.pfnGetPrinterDataFromPort(handle, 0, status, nullptr, 0, out, sizeof out, &returned);
    first_done = true;
  });
  // Waiting for this trace line ensures the first request is already out, so the second query
  // really overlaps it.
  ASSERT_TRUE(rig.trace().wait_for("sending GET_LED_STATUS (pLSt)")) << "the first query did not start";
  WCHAR out[8];
  DWORD returned = 0;
  EXPECT_FALSE(monitor->Monitor.pfnGetPrinterDataFromPort(handle, 0, status, nullptr, 0, out, sizeof out, &returned));
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_FALSE(first_done) << "the printer answers after 300 ms";
  // Joining before reading first_ok orders the thread's write before the read.
  first.join();
  EXPECT_TRUE(first_ok);
  // Once the first query has returned the port is free again, and Status answers 4 bytes.
  EXPECT_TRUE(monitor->Monitor.pfnGetPrinterDataFromPort(handle, 0, status, nullptr, 0, out, sizeof out, &returned))
      << "the port takes queries again";
  EXPECT_EQ(returned, 4u);
  EXPECT_TRUE(monitor->Monitor.pfnClosePort(handle));
}

}  // namespace
}  // namespace langmon_test
