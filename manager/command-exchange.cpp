// The command exchange: one card command to the selected printer over its USB device,
// and its reply when one is asked for; one exchange at a time.
#include <cstring>
#include <mutex>

#include "manager/printer-channel.h"
#include "manager/selected-printer.h"
#include "trace/trace.h"

namespace {

constexpr DWORD kWriteTimeoutMs = 3000;
constexpr DWORD kReadTimeoutMs = 10000;
constexpr DWORD kCleaningTimeoutMs = 20000;  // a cleaning cycle answers when it is done
constexpr char kReplyRequest[] = "\x1bGUsb\r";

}  // namespace

LPCRITICAL_SECTION exchange_lock() {
  static CRITICAL_SECTION lock;
  static std::once_flag made;
  std::call_once(made, [] { InitializeCriticalSection(&lock); });
  return &lock;
}

int Fendrano(const char* command, BYTE* reply, DWORD* count) {
  const std::size_t length = std::strlen(command);
  dbg_dump(command, static_cast<DWORD>(length), "<0099CC><b>Fendrano(): ");
  EnterCriticalSection(exchange_lock());
  const DWORD read_timeout = std::strcmp(command,
                                         "\x1b"
                                         "Clean 1\r") == 0 ||
                                     std::strcmp(command,
                                                 "\x1b"
                                                 "Clean 0\r") == 0
                                 ? kCleaningTimeoutMs
                                 : kReadTimeoutMs;
  // The command and the reply request must fit the 128-byte buffer; a longer one is
  // refused rather than cut.
  char buffer[kUsbReplySize] = {};
  int result = 0;
  if (length + (reply ? sizeof kReplyRequest - 1 : 0) >= sizeof buffer) {
    dbg_print("<FF0000>Fendrano(): command too long (%d bytes)\n", static_cast<int>(length));
    LeaveCriticalSection(exchange_lock());
    return 0;
  }
  std::memcpy(buffer, command, length);
  if (reply) {
    reply[0] = 0;
    *count = 0;
    std::strcat(buffer, kReplyRequest);
  }
  HANDLE device = usb_open(selected_printer.name);
  if (device != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    result = usb_write(device, reinterpret_cast<const BYTE*>(buffer), static_cast<DWORD>(std::strlen(buffer)), &written,
                       kWriteTimeoutMs) == 0;
    if (result && reply) result = usb_read(device, reply, kUsbReplySize, count, read_timeout) == 0;
    usb_close(device);
  }
  LeaveCriticalSection(exchange_lock());
  return result;
}
