// The USB port monitor's table called directly, on virtual USB printers: binding
// at the first open, read time-outs, and the errors of an absent or unplugged printer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/usb/tests/fake-device.h"

namespace {

using orvena::spoold::LoadedMonitor;
using orvena::spoold::usb_port_monitor;

// Path of the temporary runtime root shared by every test in this program; it stays empty until
// use_private_root first runs.
std::string g_root;

// Runs at exit through std::atexit; passing an error_code makes remove_all report failure there
// instead of throwing, and the code ignores it.
void remove_root() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}

// One registry for the whole test program: each test uses its own ports.
void use_private_root() {
  // A function-local static, so the directory is made and the environment set only on the first
  // SetUp; later tests reuse the result. ORVENA_NS takes the process id, e.g. "usbmon" + 4242
  // gives "usbmon4242", so it differs for each test process.
  static const bool done = [] {
    char pattern[] = "/tmp/orvena-usbmon-test.XXXXXX";
    if (!mkdtemp(pattern)) return false;
    g_root = pattern;
    std::atexit(remove_root);
    setenv("ORVENA_ROOT", pattern, 1);
    setenv("ORVENA_NS", (std::string("usbmon") + std::to_string(getpid())).c_str(), 1);
    return true;
  }();
  // If mkdtemp failed, done stays false for the whole program, so this assertion fails in every
  // test's SetUp, not just the first.
  ASSERT_TRUE(done) << "mkdtemp failed";
}

// Holds one opened port of the monitor's table and closes it on destruction. handle stays nullptr
// when pfnOpenPort fails, so tests can check it and the destructor closes only ports that opened.
struct OpenedPort {
  const MONITOR2* table;
  HANDLE handle = nullptr;
  OpenedPort(const MONITOR2* t, const char16_t* name) : table(t) {
    // Copied into a u16string because pfnOpenPort takes a non-const name pointer.
    std::u16string text(name);
    if (!table->pfnOpenPort(nullptr, text.data(), &handle)) handle = nullptr;
  }
  ~OpenedPort() {
    if (handle) table->pfnClosePort(handle);
  }
  BOOL write(const std::string& bytes, DWORD& written) {
    // The table's write takes a non-const LPBYTE, hence the casts on the string's buffer.
    return table->pfnWritePort(handle, reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
                               static_cast<DWORD>(bytes.size()), &written);
  }
};

class UsbPortMonitor : public ::testing::Test {
 protected:
  void SetUp() override { use_private_root(); }
  // Members initialise in declaration order, so monitor exists before table reads its port table;
  // swapping the two lines would read through a null pointer.
  std::unique_ptr<LoadedMonitor> monitor = usb_port_monitor();
  const MONITOR2* table = monitor->port;
};

TEST_F(UsbPortMonitor, OpenRefusesOtherPortNames) {
  // Each of these names is refused, while the other tests open "usb003", "USB004" and "USB005".
  for (const char16_t* name : {u"USB000", u"USB050", u"LPT1", u"USB01"}) {
    std::u16string text(name);
    HANDLE handle = nullptr;
    EXPECT_FALSE(table->pfnOpenPort(nullptr, text.data(), &handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
  }
}

TEST_F(UsbPortMonitor, PortWithoutAPrinterFailsWritesWithFileNotFoundAndBindsWhenOneArrives) {
  UsbFolder folder;
  // The port opens although no printer exists yet; absence shows only when a write is tried.
  OpenedPort port(table, u"usb003");
  ASSERT_NE(port.handle, nullptr) << "OpenPort failed, error " << GetLastError();
  std::u16string name(u"Card");
  ASSERT_TRUE(table->pfnStartDocPort(port.handle, name.data(), 1, 1, nullptr));
  // Preset to 99 so the check below shows that the failing write sets it to 0.
  DWORD written = 99;
  EXPECT_FALSE(port.write("x", written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(written, 0u);

  // The printer appears after the open; the same handle's next write succeeds, so the printer is
  // looked up again on each write rather than fixed when the port opened.
  FakeDevice printer(folder, 0xD4E7, 0x0001, "3333333");
  ASSERT_TRUE(port.write("late", written)) << "error " << GetLastError();
  EXPECT_EQ(written, 4u);
  ASSERT_TRUE(printer.wait_received(4));
  EXPECT_EQ(printer.received(), "late");
}

TEST_F(UsbPortMonitor, ReadHonoursTheTimeOutAndReturnsWhatThePrinterSends) {
  UsbFolder folder;
  FakeDevice printer(folder, 0xD5F8, 0x0001, "4444444");
  OpenedPort port(table, u"USB004");
  ASSERT_NE(port.handle, nullptr);
  // The fields in order are interval 500, read multiplier 0, read constant 300, write multiplier 0
  // and write constant 20000. A read of 16 bytes may therefore wait 0 × 16 + 300 = 300 ms, which
  // the elapsed-time check below expects.
  COMMTIMEOUTS timeouts{500, 0, 300, 0, 20000};
  ASSERT_TRUE(table->pfnSetPortTimeOuts(port.handle, &timeouts, 0));
  BYTE buffer[16];
  DWORD read = 99;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(table->pfnReadPort(port.handle, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
  EXPECT_EQ(read, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  // Waits until the port has connected to the printer, so the byte sent next can reach the pending
  // read.
  ASSERT_TRUE(printer.wait_connections(1));
  printer.send("\x06");
  ASSERT_TRUE(table->pfnReadPort(port.handle, buffer, sizeof buffer, &read)) << "error " << GetLastError();
  ASSERT_EQ(read, 1u);
  EXPECT_EQ(buffer[0], 0x06);
}

TEST_F(UsbPortMonitor, UnplugGivesNotReadyThenFileNotFoundUntilThePrinterIsBack) {
  UsbFolder folder;
  FakeDevice printer(folder, 0xD4E7, 0x0001, "5555555");
  OpenedPort port(table, u"USB005");
  ASSERT_NE(port.handle, nullptr);
  DWORD written = 0;
  ASSERT_TRUE(port.write("one", written));
  ASSERT_TRUE(printer.wait_received(3));

  printer.unplug();
  // Bytes may still be taken by the connection before it notices the unplug; an idle
  // handle that already noticed it is replaced at once, and the printer is then absent.
  DWORD first_error = 0;
  // Up to 1000 writes of 4096 bytes, about 4 MB, are tried until one fails, because the first
  // writes after the unplug may still be accepted.
  for (int i = 0; i < 1000 && !first_error; ++i)
    if (!port.write(std::string(4096, 'z'), written)) first_error = GetLastError();
  EXPECT_TRUE(first_error == ERROR_NOT_READY || first_error == ERROR_FILE_NOT_FOUND) << first_error;
  // After the first failure the printer counts as absent, so even a small write gets
  // ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(port.write("two", written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  printer.plug();
  ASSERT_TRUE(port.write("three", written)) << "error " << GetLastError();
  // Waits for at least the 3 bytes of "one" and the 5 of "three". Some "z" bytes may have been
  // taken before the unplug, so only the last 5 bytes are compared.
  ASSERT_TRUE(printer.wait_received(3 + 5));
  EXPECT_EQ(printer.received().substr(printer.received().size() - 5), "three");
}

}  // namespace
