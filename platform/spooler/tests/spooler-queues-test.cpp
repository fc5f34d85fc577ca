// Queues, ports, drivers and printer data through the winspool client against a
// real orvena-spoold: the buffer-size protocol, typed values, and the errors of
// bad requests (which must leave the daemon serving).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;
using orvena::spooler::to_utf8;

namespace {

// Opens a queue with the given access for the lifetime of the object. A failed open is an EXPECT
// failure and leaves h null, so the destructor skips ClosePrinter.
struct Printer {
  HANDLE h = nullptr;
  explicit Printer(const char16_t* name, ACCESS_MASK access = PRINTER_ACCESS_USE) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    EXPECT_TRUE(OpenPrinterW(name, &h, &defaults)) << "OpenPrinterW error " << GetLastError();
  }
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

TEST(SpoolerQueues, AddEnumGetAndDeleteFollowWindowsBufferProtocol) {
  Daemon daemon;
  add_test_printers();

  // count starts at 7, so the check below shows that the failing call resets it to 0.
  DWORD needed = 0, count = 7;
  ASSERT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(count, 0u);
  // needed exceeds two bare structs because the strings and device modes of both queues are packed
  // into the same buffer.
  ASSERT_GT(needed, 2 * sizeof(PRINTER_INFO_2W));
  std::vector<BYTE> buffer(needed);
  DWORD again = 0;
  // A buffer one byte short still fails and reports the same size, so needed is exact rather than
  // an estimate.
  ASSERT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed - 1, &again, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(again, needed);
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &again, &count));
  ASSERT_EQ(count, 2u);
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  // The queues enumerate as Card, then Plain.
  EXPECT_EQ(to_utf8(info[0].pPrinterName), "Card");
  EXPECT_EQ(to_utf8(info[0].pPortName), "TEST1");
  EXPECT_EQ(to_utf8(info[0].pDriverName), "Card Driver");
  EXPECT_EQ(to_utf8(info[1].pPrinterName), "Plain");
  // Every string and the device mode lie inside the caller's buffer.
  for (DWORD i = 0; i < count; ++i) {
    // Of the strings only pPrinterName is checked, together with pDevMode, against the bounds of
    // the caller's bytes.
    for (const void* p : {static_cast<const void*>(info[i].pPrinterName), static_cast<const void*>(info[i].pDevMode)}) {
      EXPECT_GE(static_cast<const BYTE*>(p), buffer.data());
      EXPECT_LT(static_cast<const BYTE*>(p), buffer.data() + needed);
    }
    ASSERT_NE(info[i].pDevMode, nullptr);
    EXPECT_EQ(info[i].pDevMode->dmSize, sizeof(DEVMODEW));
    // Each queue's device mode is a full DEVMODEW with one copy.
    EXPECT_EQ(info[i].pDevMode->dmCopies, 1);
  }
  // The first queue became the default printer.
  WCHAR name[64];
  DWORD chars = 2;
  ASSERT_FALSE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // With room for 2 characters the call fails and asks for 5: the four letters of "Card" plus the
  // terminator.
  EXPECT_EQ(chars, 5u);
  chars = 64;
  ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(to_utf8(name), "Card");
  // Set with "plain" and read back as "Plain": the name is matched regardless of case, and the
  // queue's own spelling is returned.
  ASSERT_TRUE(SetDefaultPrinterW(u"plain"));
  chars = 64;
  ASSERT_TRUE(GetDefaultPrinterW(name, &chars));
  EXPECT_EQ(to_utf8(name), "Plain");

  {
    Printer card(u"Card", PRINTER_ALL_ACCESS);
    // The same size protocol applies: no buffer, ERROR_INSUFFICIENT_BUFFER, then needed for the
    // second call.
    ASSERT_TRUE(GetPrinterDriverW(card.h, nullptr, 2, nullptr, 0, &needed) == FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> driver(needed);
    ASSERT_TRUE(GetPrinterDriverW(card.h, nullptr, 2, driver.data(), needed, &needed));
    auto* d = reinterpret_cast<DRIVER_INFO_2W*>(driver.data());
    EXPECT_EQ(to_utf8(d->pName), "Card Driver");
    // Full paths in the driver package folder (the manifest's folder, here the root).
    EXPECT_EQ(to_utf8(d->pDriverPath), daemon.path("liborvenadrv.so"));
    EXPECT_EQ(to_utf8(d->pDataFile), daemon.path("orvena.gpc"));

    PRINTER_INFO_6 offline{PRINTER_STATUS_OFFLINE};
    ASSERT_TRUE(SetPrinterW(card.h, 6, reinterpret_cast<LPBYTE>(&offline), 0));
    PRINTER_INFO_6 status{};
    ASSERT_TRUE(GetPrinterW(card.h, 6, reinterpret_cast<LPBYTE>(&status), sizeof status, &needed));
    EXPECT_EQ(status.dwStatus, PRINTER_STATUS_OFFLINE);
    // The queue is deleted through this handle, and the Printer destructor closes the handle at
    // the end of the block.
    ASSERT_TRUE(DeletePrinter(card.h));
  }
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Card", &h, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  // The queues survive a restart of the service.
  EXPECT_EQ(daemon.stop(), 0);
  daemon.start();
  ASSERT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), static_cast<DWORD>(buffer.size()), &needed,
                            &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(to_utf8(reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pPrinterName), "Plain");
}

TEST(SpoolerQueues, DocumentPropertiesMergesTheCallersFieldsIntoTheQueueDefaults) {
  Daemon daemon;
  add_test_printers();
  Printer card(u"Card");
  // With fMode 0 and no buffers, DocumentPropertiesW returns the size the caller needs, here
  // exactly one DEVMODEW.
  ASSERT_EQ(DocumentPropertiesW(nullptr, card.h, nullptr, nullptr, nullptr, 0), static_cast<LONG>(sizeof(DEVMODEW)));
  DEVMODEW in{};
  in.dmSize = sizeof in;
  in.dmFields = DM_COPIES | DM_DUPLEX;
  in.dmCopies = 5;
  in.dmDuplex = DMDUP_VERTICAL;
  in.dmOrientation = DMORIENT_PORTRAIT;  // not in dmFields: the queue's value stays
  DEVMODEW out{};
  // DM_IN_BUFFER merges the caller's flagged fields into the queue's defaults, and DM_OUT_BUFFER
  // writes the result to out.
  ASSERT_EQ(DocumentPropertiesW(nullptr, card.h, nullptr, &out, &in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(out.dmCopies, 5);
  EXPECT_EQ(out.dmDuplex, DMDUP_VERTICAL);
  // The queue's own orientation is landscape, so the unflagged portrait in the input was ignored.
  EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
  // dmDeviceName is filled with the queue name.
  EXPECT_EQ(to_utf8(std::u16string(out.dmDeviceName)), "Card");
  in.dmSize = 100;  // not a device mode
  // A dmSize of 100 is refused: the call returns a negative value and sets
  // ERROR_INVALID_PARAMETER.
  EXPECT_LT(DocumentPropertiesW(nullptr, card.h, nullptr, &out, &in, DM_IN_BUFFER | DM_OUT_BUFFER), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SpoolerQueues, PortsComeFromThePortMonitorWithItsRegistryRoot) {
  Daemon daemon;
  // No test printers are added, so the ports come from the monitors alone.
  DWORD needed = 0, count = 0;
  ASSERT_FALSE(EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The test monitor's "TEST1" and "TEST2", then the built-in "USB001" to "USB049": 51
  // PORT_INFO_1W (8 bytes each) and at least their names with terminators.
  EXPECT_GE(needed, 51 * sizeof(PORT_INFO_1W) + 2 * sizeof(u"TEST1") + 49 * sizeof(u"USB001"));
  std::vector<BYTE> buffer(needed);
  // Level 2 entries are larger, so the size is asked for again and the buffer resized before the
  // real call.
  ASSERT_TRUE(EnumPortsW(nullptr, 2, nullptr, 0, &needed, &count) == FALSE);
  buffer.resize(needed);
  ASSERT_TRUE(EnumPortsW(nullptr, 2, buffer.data(), needed, &needed, &count));
  ASSERT_EQ(count, 51u);
  auto* ports = reinterpret_cast<PORT_INFO_2W*>(buffer.data());
  EXPECT_EQ(to_utf8(ports[0].pPortName), "TEST1");
  EXPECT_EQ(to_utf8(ports[0].pMonitorName), "Test Port");
  EXPECT_EQ(ports[0].fPortType, PORT_TYPE_WRITE | PORT_TYPE_READ);
  // Indexes 0 and 1 are the test monitor's ports; each later entry must be a USB0 port of the USB
  // Monitor.
  for (DWORD i = 2; i < count; ++i) {
    EXPECT_EQ(to_utf8(ports[i].pPortName).rfind("USB0", 0), 0u) << to_utf8(ports[i].pPortName);
    EXPECT_EQ(to_utf8(ports[i].pMonitorName), "USB Monitor");
  }

  // Level 3 with a zero status. An unknown port name gives ERROR_UNKNOWN_PORT, and SetPortW
  // refuses level 1 with ERROR_INVALID_LEVEL.
  PORT_INFO_3W status{0, nullptr, 0};
  EXPECT_TRUE(SetPortW(nullptr, const_cast<LPWSTR>(u"TEST1"), 3, reinterpret_cast<LPBYTE>(&status)));
  EXPECT_FALSE(SetPortW(nullptr, const_cast<LPWSTR>(u"NOPE"), 3, reinterpret_cast<LPBYTE>(&status)));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
  EXPECT_FALSE(SetPortW(nullptr, const_cast<LPWSTR>(u"TEST1"), 1, reinterpret_cast<LPBYTE>(&status)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  // The monitor wrote below HKLM\...\Print\Monitors\Test Port through MONITORINIT.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Test Port", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof value, type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Loaded", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 1u);
  RegCloseKey(key);
  registry_close_store();
}

TEST(SpoolerQueues, PrinterDataKeepsTypedValuesAndRoutesStatusNamesToTheMonitor) {
  Daemon daemon;
  add_test_printers();
  Printer card(u"Card", PRINTER_ALL_ACCESS);
  const DWORD dword = 0x12345678;
  const char16_t text[] = u"black";
  std::string blob(872, '\x5A');
  ASSERT_EQ(SetPrinterDataW(card.h, u"bits_per_pixel", REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4), 0u);
  // sizeof text counts the terminator: six char16_t, or 12 bytes, which the read below must return
  // byte for byte.
  ASSERT_EQ(SetPrinterDataW(card.h, u"debug_renderer", REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), 0u);
  ASSERT_EQ(SetPrinterDataW(card.h, u"OrvenaData", REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()), 872), 0u);

  struct Case {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  } cases[] = {{u"bits_per_pixel", REG_DWORD, std::string(reinterpret_cast<const char*>(&dword), 4)},
               {u"DEBUG_RENDERER", REG_SZ, std::string(reinterpret_cast<const char*>(text), sizeof text)},
               {u"OrvenaData", REG_BINARY, blob}};
  for (const auto& c : cases) {
    DWORD type = 0, needed = 0;
    // A buffer one byte short gives ERROR_MORE_DATA with needed set to the full size. Offering 3
    // bytes for the DWORD gives needed 4; offering 871 for the blob gives 872.
    std::vector<BYTE> small(c.bytes.size() - 1);
    EXPECT_EQ(GetPrinterDataW(card.h, c.name, &type, small.data(), static_cast<DWORD>(small.size()), &needed),
              ERROR_MORE_DATA);
    EXPECT_EQ(needed, c.bytes.size());
    std::vector<BYTE> exact(needed);
    ASSERT_EQ(GetPrinterDataW(card.h, c.name, &type, exact.data(), needed, &needed), 0u);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(std::string(exact.begin(), exact.end()), c.bytes);
  }
  DWORD type = 0, needed = 0;
  BYTE out[64];
  EXPECT_EQ(GetPrinterDataW(card.h, u"missing", &type, out, sizeof out, &needed), ERROR_FILE_NOT_FOUND);
  // 2 MiB of binary data is refused with ERROR_INVALID_PARAMETER.
  std::string huge(2 * 1024 * 1024, 'x');
  EXPECT_EQ(SetPrinterDataW(card.h, u"huge", REG_BINARY, reinterpret_cast<const BYTE*>(huge.data()),
                            static_cast<DWORD>(huge.size())),
            ERROR_INVALID_PARAMETER);

  // The six status names go to the port's monitors: here the test language monitor
  // passes them to the test port monitor, which answers "<port>:<name>:<control id>".
  for (const char16_t* name : {u"RFID", u"RFID_supplies", u"Status", u"SerialNumber", u"Configuration"}) {
    ASSERT_EQ(GetPrinterDataW(card.h, name, &type, out, sizeof out, &needed), 0u) << to_utf8(name);
    // needed counts exactly the answer's bytes with no terminator, since the string is built from
    // needed bytes; "TEST1:RFID:0", for example, is 12.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), needed), "TEST1:" + to_utf8(name) + ":0");
  }
  // "Version" reports 8 bytes while its text is longer: the caller's 64-byte buffer
  // still receives the whole text, as when the monitor writes into it directly.
  char version[64];
  ASSERT_EQ(GetPrinterDataW(card.h, u"Version", &type, reinterpret_cast<LPBYTE>(version), sizeof version, &needed), 0u);
  EXPECT_EQ(needed, 8u);
  // EXPECT_STREQ relies on the text being terminated inside the 64-byte buffer.
  EXPECT_STREQ(version, "TEST1 firmware 1.2.3");
  // The language monitor's log shows that the call passed through it.
  EXPECT_NE(read_file(daemon.path("lm.log")).find("GetPrinterDataFromPort Version"), std::string::npos);
}

TEST(SpoolerQueues, BadRequestsGetTheirErrorAndTheDaemonKeepsServing) {
  Daemon daemon;
  add_test_printers();
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(u"X");
  info.pPortName = const_cast<LPWSTR>(u"TEST1");
  info.pDriverName = const_cast<LPWSTR>(u"Card Driver");
  struct AddCase {
    const char16_t* name;
    const char16_t* port;
    const char16_t* driver;
    DWORD level;
    DWORD error;
  } adds[] = {{u"Card", u"TEST1", u"Card Driver", 2, ERROR_PRINTER_ALREADY_EXISTS},
              {u"card", u"TEST1", u"Card Driver", 2, ERROR_PRINTER_ALREADY_EXISTS},
              {u"New", u"LPT9", u"Card Driver", 2, ERROR_UNKNOWN_PORT},
              {u"New", u"TEST1", u"No Such Driver", 2, ERROR_UNKNOWN_PRINTER_DRIVER},
              {u"a,b", u"TEST1", u"Card Driver", 2, ERROR_INVALID_PRINTER_NAME},
              {u"", u"TEST1", u"Card Driver", 2, ERROR_INVALID_PRINTER_NAME},
              {u"New", u"TEST1", u"Card Driver", 1, ERROR_INVALID_LEVEL}};
  // A duplicate name is found regardless of case ("card"). An unknown port, an unknown driver, a
  // comma, an empty name and level 1 each give their own error.
  for (const auto& c : adds) {
    // info is reused; only the name, port and driver change per case.
    info.pPrinterName = const_cast<LPWSTR>(c.name);
    info.pPortName = const_cast<LPWSTR>(c.port);
    info.pDriverName = const_cast<LPWSTR>(c.driver);
    EXPECT_EQ(AddPrinterW(nullptr, c.level, reinterpret_cast<LPBYTE>(&info)), nullptr) << to_utf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << to_utf8(c.name);
  }
  Printer card(u"Card");
  DWORD needed = 0, count = 0;
  BYTE buffer[512];
  // Job 4242 is not in the queue, so GetJob and SetJob both answer ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(GetJobW(card.h, 4242, 1, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Level 3 for jobs and for printer enumeration, and level 7 for GetPrinter, give
  // ERROR_INVALID_LEVEL.
  EXPECT_FALSE(GetJobW(card.h, 1, 3, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_FALSE(SetJobW(card.h, 4242, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, buffer, sizeof buffer, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_FALSE(GetPrinterW(card.h, 7, buffer, sizeof buffer, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  int not_a_handle = 0;
  // The address of an int is not a handle the client issued. ClosePrinter and GetPrinterDataW both
  // report ERROR_INVALID_HANDLE, the latter as its return value.
  EXPECT_FALSE(ClosePrinter(&not_a_handle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetPrinterDataW(&not_a_handle, u"Version", nullptr, buffer, sizeof buffer, &needed), ERROR_INVALID_HANDLE);
  // Document calls without a document.
  DWORD written = 0;
  EXPECT_FALSE(WritePrinter(card.h, buffer, 4, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  // The four page and document calls share one signature and are tried in turn on a handle with no
  // open document.
  for (BOOL (*call)(HANDLE) : {StartPagePrinter, EndPagePrinter, EndDocPrinter, AbortPrinter}) {
    EXPECT_FALSE(call(card.h));
    EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  }
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, const_cast<LPWSTR>(u"EMF")};
  // The EMF datatype is refused with job id 0 and ERROR_INVALID_DATATYPE.
  EXPECT_EQ(StartDocPrinterW(card.h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
  doc.pOutputFile = const_cast<LPWSTR>(u"/etc/passwd");
  doc.pDatatype = nullptr;
  // With the datatype cleared, an output file is refused with ERROR_NOT_SUPPORTED.
  EXPECT_EQ(StartDocPrinterW(card.h, 1, reinterpret_cast<LPBYTE>(&doc)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // Still serving.
  EXPECT_TRUE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count) ||
              GetLastError() == ERROR_INSUFFICIENT_BUFFER);
  // After all the bad requests, the daemon still stops with status 0.
  EXPECT_EQ(daemon.stop(), 0);
}

}  // namespace
