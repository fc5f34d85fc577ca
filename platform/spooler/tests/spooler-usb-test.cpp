// Printing on "USBnnn" ports through the real daemon onto virtual USB printers:
// the ports are listed, a RAW job arrives byte-exact, a port keeps its printer
// across a restart, and an unplugged printer fails the job's writes with the code
// a language monitor takes for a switched-off printer until it is back.
#include <gtest/gtest.h>

#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"
#include "platform/usb/tests/fake-device.h"

using namespace orvena::spooler::testing;
using orvena::spooler::to_utf8;

namespace {

// Adds a printer on the given port with the Plain Driver and closes the returned handle at once.
// On failure the ASSERT only returns from this helper, so the calling test goes on and fails
// later, at its first job.
void add_usb_printer(const char16_t* name, const char16_t* port) {
  HANDLE h = add_printer(name, port, u"Plain Driver");
  ASSERT_NE(h, nullptr) << "AddPrinterW on " << to_utf8(port) << " failed, error " << GetLastError();
  ClosePrinter(h);
}

// Uses the two-call pattern: the first EnumPortsW, with no buffer, only fills needed; the second
// reads level-1 entries, which lie as an array of PORT_INFO_1W at the start of the buffer. If the
// second call fails the list comes back empty, and every expected name is then reported as not
// listed.
std::vector<std::string> listed_ports() {
  DWORD needed = 0, count = 0;
  EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  std::vector<std::string> names;
  if (!EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &count)) return names;
  auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) names.push_back(to_utf8(info[i].pName));
  return names;
}

// Reads the device path that the USB monitor keeps for a port under its Ports key in
// HKEY_LOCAL_MACHINE. A missing key, a failed read or a value that is not REG_SZ each give an
// empty string.
std::u16string kept_binding(const std::u16string& port) {
  std::u16string key = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports\\" + port;
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
  WCHAR text[512] = {};
  // The size leaves out the last WCHAR of the zeroed array, so even a value that fills all 1022
  // bytes allowed stays NUL-terminated.
  DWORD type = 0, size = sizeof text - sizeof(WCHAR);
  LONG rc = RegQueryValueExW(h, u"Device Path", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : std::u16string();
}

// Any failure to open the printer or read the job counts as not in error, so a wait_until on this
// keeps polling instead of ending early.
bool job_in_error(const std::u16string& printer, DWORD job) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return false;
  BYTE buffer[1024];
  DWORD needed = 0;
  bool error = GetJobW(h, job, 1, buffer, sizeof buffer, &needed) &&
               (reinterpret_cast<JOB_INFO_1W*>(buffer)->Status & JOB_STATUS_ERROR);
  ClosePrinter(h);
  return error;
}

// USB001 and USB049 must both be listed, while a printer on USB050 is refused at AddPrinterW with
// ERROR_UNKNOWN_PORT.
TEST(SpoolerUsb, PortsAreListedAndUnknownUsbPortsRefused) {
  UsbFolder folder;
  Daemon daemon;
  auto ports = listed_ports();
  for (const char* name : {"USB001", "USB049"})
    EXPECT_NE(std::find(ports.begin(), ports.end(), name), ports.end()) << name << " not listed";
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(u"Nowhere");
  info.pPortName = const_cast<LPWSTR>(u"USB050");
  info.pDriverName = const_cast<LPWSTR>(u"Plain Driver");
  EXPECT_EQ(AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
}

TEST(SpoolerUsb, RawJobReachesTheBoundPrinterByteExactAndTheBindingSurvivesARestart) {
  UsbFolder folder;
  // Another vendor's printer first: it must never be taken for a card printer.
  FakeDevice stranger(folder, 0x1234, 0x0001, "0000001");
  FakeDevice first(folder, 0xD4E7, 0x0001, "1234567");
  Daemon daemon;
  add_usb_printer(u"UsbCard", u"USB001");

  // 307205 bytes, not a round size, so any lost or repeated bytes show up in the comparison below.
  const std::string data = random_bytes(300 * 1024 + 5, 7);
  DWORD job = print_raw(u"UsbCard", data);
  ASSERT_NE(job, 0u) << "print_raw failed, error " << GetLastError();
  ASSERT_TRUE(wait_until([&] { return job_gone(u"UsbCard", job); })) << "job " << job << " did not finish";
  ASSERT_TRUE(first.wait_received(data.size())) << "printer got " << first.received().size() << " bytes";
  EXPECT_EQ(first.received(), data);
  EXPECT_TRUE(stranger.received().empty());
  // The port's binding is kept in the registry as the path of the printer that took the job.
  EXPECT_EQ(kept_binding(u"USB001"), first.path());

  // A second card printer appears that enumerates first; after a restart USB001
  // still prints on the printer it was bound to.
  ASSERT_EQ(daemon.stop(), 0);
  // Created while the daemon is stopped, so the restarted daemon sees two card printers and must
  // keep USB001 on first from the stored binding.
  FakeDevice second(folder, 0xD4E7, 0x0001, "0000002");
  daemon.start();
  const std::string again = random_bytes(4096, 8);
  job = print_raw(u"UsbCard", again);
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"UsbCard", job); })) << "job " << job << " did not finish";
  // The count is cumulative over both jobs: 307205 + 4096 = 311301 bytes.
  ASSERT_TRUE(first.wait_received(data.size() + again.size()));
  EXPECT_EQ(first.received(), data + again);
  EXPECT_TRUE(second.received().empty());

  // A second port takes the printer no port holds yet.
  add_usb_printer(u"UsbCard2", u"USB002");
  job = print_raw(u"UsbCard2", "second port");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"UsbCard2", job); })) << "job " << job << " did not finish";
  // 11 is the length of "second port".
  ASSERT_TRUE(second.wait_received(11));
  EXPECT_EQ(second.received(), "second port");
  EXPECT_EQ(kept_binding(u"USB002"), second.path());
}

TEST(SpoolerUsb, UnpluggedPrinterFailsTheWritesUntilItIsBack) {
  UsbFolder folder;
  FakeDevice printer(folder, 0xD5F8, 0x0001, "7654321");
  Daemon daemon;
  add_usb_printer(u"UsbCard", u"USB001");
  DWORD job = print_raw(u"UsbCard", "bind");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"UsbCard", job); }));
  ASSERT_TRUE(printer.wait_received(4));

  // Once unplugged, the next job's writes fail, but the job is not dropped: the same job id
  // finishes after the printer is plugged back in.
  printer.unplug();
  job = print_raw(u"UsbCard", "after replug");
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_in_error(u"UsbCard", job); })) << "job never showed the error";
  const std::string expected = "job " + std::to_string(job) + ": WritePort failed, error " +
                               std::to_string(ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(wait_until([&] { return read_file(daemon.path("log/spoold.log")).find(expected) != std::string::npos; }))
      << "no \"" << expected << "\" in the daemon log:\n" << read_file(daemon.path("log/spoold.log"));

  printer.plug();
  ASSERT_TRUE(wait_until([&] { return job_gone(u"UsbCard", job); })) << "job did not finish after the replug";
  // 4 bytes of "bind" plus 12 of "after replug" make 16, received in the order the jobs were sent.
  ASSERT_TRUE(printer.wait_received(4 + 12));
  EXPECT_EQ(printer.received(), "bindafter replug");
}

}  // namespace
