// Device files on virtual printers: opening, blocking and overlapped transfers with
// events and time-outs, cancelling, the 1284 id, unplugging and closing under I/O.
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/usb/tests/fake-device.h"
#include "platform/usb/usb-file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// This is the bound for waits that must succeed. Waits that are expected to time out use short
// values, such as 50 ms.
constexpr DWORD generous_ms = 10000;
// These bytes are opaque payloads, matched only through FakeDevice::answer.
const std::string status_request = "\x1bpGSO\r\x1bGUsb\r";
const std::string ack = "\x06";

HANDLE open_device(const FakeDevice& device, DWORD flags) {
  return CreateFileW(device.path().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

// An OVERLAPPED with its own manual-reset event, as callers set one up.
struct Overlapped {
  // The manual-reset event starts unsignalled, so a wait of 0 ms shows whether a request has
  // finished without resetting the event.
  OVERLAPPED ov{};
  Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(ov.hEvent); }
};

// folder is declared before device, so the device is created after ORVENA_USB_DIR is set and is
// unplugged before the folder is removed.
class UsbFile : public ::testing::Test {
 protected:
  UsbFolder folder;
  FakeDevice device{folder, 0xD4E7, 0x0001, "1234567"};
};

TEST_F(UsbFile, OpenFailsAsWindowsDoesForAbsentOrSilentDevices) {
  struct Case {
    std::u16string path;
    DWORD error;
  } cases[] = {
      {usb_interface_path({0xD4E7, 0x0001, "7777777"}), ERROR_FILE_NOT_FOUND},  // not plugged in
      {u"/etc/passwd", ERROR_FILE_NOT_FOUND},                                  // not an interface path
      {usb_interface_path({0xD4E7, 0x0001, "5555555"}), ERROR_NOT_READY},      // socket left, nobody listening
  };
  // A device that was switched off without removing its socket.
  std::string stale = folder.path() + "/usb-D4E7-0001-5555555.sock";
  // The stale socket is bound and closed without ever listening. Its file therefore exists but
  // nobody accepts on it, which must give ERROR_NOT_READY rather than ERROR_FILE_NOT_FOUND.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, stale.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  for (const auto& c : cases) {
    // Error is cleared before each case so a leftover value from the previous case cannot satisfy
    // the check.
    SetLastError(0);
    EXPECT_EQ(CreateFileW(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(UsbFile, BlockingWriteThenReadExchangesACommand) {
  // The answer is registered before opening, so the device replies as soon as the whole request
  // has arrived.
  device.answer(status_request, ack);
  HANDLE file = open_device(device, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0, read = 0;
  ASSERT_TRUE(WriteFile(file, status_request.data(), static_cast<DWORD>(status_request.size()), &written, nullptr));
  EXPECT_EQ(written, status_request.size());
  // Without FILE_FLAG_OVERLAPPED an OVERLAPPED does not make the read asynchronous,
  // but it is filled in and its event set.
  Overlapped done;
  char reply[128] = {};
  ASSERT_TRUE(ReadFile(file, reply, sizeof reply, &read, &done.ov));
  EXPECT_EQ(std::string(reply, read), ack);
  EXPECT_EQ(device.received(), status_request);
  EXPECT_EQ(WaitForSingleObject(done.ov.hEvent, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(file, &done.ov, &read, FALSE));
  EXPECT_EQ(read, ack.size());
  EXPECT_TRUE(CloseHandle(file));
  // A second close must fail with ERROR_INVALID_HANDLE, which shows the handle value is not left
  // usable.
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(UsbFile, OverlappedReadTimesOutThenCompletesWhenThePrinterAnswers) {
  HANDLE file = open_device(device, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Overlapped read;
  SetEvent(read.ov.hEvent);  // starting the request must reset it
  char reply[128] = {};
  // count starts at 99 so the test shows what ReadFile leaves in it while the read is pending.
  DWORD count = 99;
  EXPECT_FALSE(ReadFile(file, reply, sizeof reply, &count, &read.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Nothing has been sent, so the read must still be pending after 50 ms.
  EXPECT_EQ(WaitForSingleObject(read.ov.hEvent, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(GetOverlappedResult(file, &read.ov, &count, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

  // send reaches only connections the device has already accepted; without this wait, the bytes
  // could go out before the file's connection exists and be lost.
  ASSERT_TRUE(device.wait_connections(1));
  device.send("\x15" "05\x04");
  ASSERT_EQ(WaitForSingleObject(read.ov.hEvent, generous_ms), WAIT_OBJECT_0) << "the read never completed";
  ASSERT_TRUE(GetOverlappedResult(file, &read.ov, &count, FALSE));
  EXPECT_EQ(std::string(reply, count), "\x15" "05\x04");
  CloseHandle(file);
}

TEST_F(UsbFile, OverlappedWriteLargerThanTheSocketBufferCompletesWhole) {
  HANDLE file = open_device(device, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The job is 8 MiB with a position-dependent pattern, so a dropped, repeated or reordered chunk
  // shows up in the comparison. For example, i = 8192 gives 57345, whose low byte is 1.
  std::string job(8 << 20, '\0');
  for (std::size_t i = 0; i < job.size(); ++i) job[i] = static_cast<char>(i * 7 + (i >> 13));
  Overlapped write;
  DWORD count = 0;
  // The write may complete at once or go pending; either way count must cover the whole job.
  if (!WriteFile(file, job.data(), static_cast<DWORD>(job.size()), &count, &write.ov)) {
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(GetOverlappedResult(file, &write.ov, &count, TRUE)) << GetLastError();
  }
  EXPECT_EQ(count, job.size());
  EXPECT_EQ(WaitForSingleObject(write.ov.hEvent, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(device.wait_received(job.size())) << "the printer got " << device.received().size() << " bytes";
  // EXPECT_TRUE on == keeps a failure from printing 8 MiB of data.
  EXPECT_TRUE(device.received() == job);
  CloseHandle(file);
}

TEST_F(UsbFile, CancelIoAbortsTheCallersPendingRead) {
  HANDLE file = open_device(device, FILE_FLAG_OVERLAPPED);
  Overlapped read;
  char reply[16];
  // With an OVERLAPPED, the count pointer may be null.
  EXPECT_FALSE(ReadFile(file, reply, sizeof reply, nullptr, &read.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // CancelIo called from another thread succeeds but cancels only that thread's requests, so the
  // read stays pending.
  std::thread([&] { EXPECT_TRUE(CancelIo(file)); }).join();  // another thread's CancelIo leaves it alone
  EXPECT_EQ(WaitForSingleObject(read.ov.hEvent, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CancelIo(file));
  EXPECT_EQ(WaitForSingleObject(read.ov.hEvent, 0), WAIT_OBJECT_0);
  // count starts at 5 so the test shows that an aborted request reports zero bytes.
  DWORD count = 5;
  EXPECT_FALSE(GetOverlappedResult(file, &read.ov, &count, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(count, 0u);
  CloseHandle(file);
}

TEST_F(UsbFile, UnplugFailsThePendingReadAndEveryLaterRequest) {
  HANDLE file = open_device(device, FILE_FLAG_OVERLAPPED);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Overlapped read;
  char reply[16];
  EXPECT_FALSE(ReadFile(file, reply, sizeof reply, nullptr, &read.ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  // Unplugging closes the device's side of the connection, which must end the pending read.
  device.unplug();
  ASSERT_EQ(WaitForSingleObject(read.ov.hEvent, generous_ms), WAIT_OBJECT_0) << "unplug did not end the read";
  DWORD count = 0;
  EXPECT_FALSE(GetOverlappedResult(file, &read.ov, &count, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

  Overlapped write;
  // After unplugging, a new request fails at once but still signals its event.
  EXPECT_FALSE(WriteFile(file, "x", 1, &count, &write.ov));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(WaitForSingleObject(write.ov.hEvent, 0), WAIT_OBJECT_0);
  BYTE id[64];
  Overlapped ioctl;
  EXPECT_FALSE(DeviceIoControl(file, IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, id, sizeof id, &count, &ioctl.ov));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_TRUE(CloseHandle(file));

  // Opening fails with ERROR_FILE_NOT_FOUND because unplug removed the socket file; plug puts it
  // back.
  EXPECT_EQ(open_device(device, FILE_FLAG_OVERLAPPED), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  device.plug();
  file = open_device(device, FILE_FLAG_OVERLAPPED);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "a plugged-in printer opens again";
  CloseHandle(file);
}

// After a close, a pending request is neither completed nor signalled. Internal stays
// STATUS_PENDING, and the caller may free the request and its buffer.
TEST_F(UsbFile, ClosingDropsPendingRequestsWithoutTouchingThem) {
  HANDLE file = open_device(device, FILE_FLAG_OVERLAPPED);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto request = std::make_unique<OVERLAPPED>();
  request->hEvent = event;
  auto buffer = std::make_unique<char[]>(64);
  EXPECT_FALSE(ReadFile(file, buffer.get(), 64, nullptr, request.get()));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  ASSERT_TRUE(device.wait_connections(1));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(request->Internal, STATUS_PENDING);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // Freed as a caller that timed out frees them: nothing may write there any more.
  request.reset();
  buffer.reset();
  // Unplugging after the frees ends the device's side of the connection while the memory is
  // already gone.
  device.unplug();
  CloseHandle(event);
}

TEST_F(UsbFile, ClosingEndsABlockingReadInAnotherThread) {
  HANDLE file = open_device(device, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The connection must be accepted before the blocking read, so the read waits on a live
  // connection.
  ASSERT_TRUE(device.wait_connections(1));
  BOOL result = TRUE;
  DWORD error = 0;
  std::thread reader([&] {
    char reply[16];
    DWORD count = 0;
    result = ReadFile(file, reply, sizeof reply, &count, nullptr);
    error = GetLastError();
  });
  // The read may start before or after the close: either way it must end.
  CloseHandle(file);
  reader.join();
  EXPECT_FALSE(result);
  // ERROR_OPERATION_ABORTED means the close ended a read that was already running;
  // ERROR_INVALID_HANDLE means the read started after the close.
  EXPECT_TRUE(error == ERROR_OPERATION_ABORTED || error == ERROR_INVALID_HANDLE) << error;
}

TEST_F(UsbFile, DeviceIdComesWithItsLengthPrefix) {
  std::string id = "MFG:Orvena;CMD:OCL;MDL:Solvanta SOM;CLS:PRINTER;";
  // The side file ends in a newline, and the expected replies leave that newline out.
  device.set_device_id(id + "\n");
  HANDLE file = open_device(device, 0);
  struct Case {
    DWORD size;
    std::string expected;
  } cases[] = {
      {512, std::string{'\0', static_cast<char>(id.size() + 2)} + id},
      {10, (std::string{'\0', static_cast<char>(id.size() + 2)} + id).substr(0, 10)},
  };
  for (const auto& c : cases) {
    std::string out(c.size, '\xEE');
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(file, IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, out.data(), c.size, &returned, nullptr));
    EXPECT_EQ(out.substr(0, returned), c.expected);
  }
  DWORD returned = 0;
  char out[8];
  // Any control code other than IOCTL_USBPRINT_GET_1284_ID fails with ERROR_INVALID_FUNCTION.
  EXPECT_FALSE(DeviceIoControl(file, 0x220000, nullptr, 0, out, sizeof out, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(file);
}

TEST_F(UsbFile, RequestsNeedTheRightAccessAndMode) {
  HANDLE write_only = CreateFileW(device.path().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char byte;
  DWORD count;
  EXPECT_FALSE(ReadFile(write_only, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(write_only);
  HANDLE overlapped = open_device(device, FILE_FLAG_OVERLAPPED);
  // A handle opened with FILE_FLAG_OVERLAPPED needs an OVERLAPPED for every request; without one
  // the call fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(WriteFile(overlapped, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(overlapped);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // An event handle is not a device file, so ReadFile rejects it with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ReadFile(event, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

}  // namespace
