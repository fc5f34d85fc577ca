// The firmware transfer task: one write of the whole block to the printer's USB
// device, then the printer's restart time. Worker thread; the exchange lock keeps the
// pages' own exchanges off the channel meanwhile.
#include "manager/firmware-update.h"
#include "manager/printer-channel.h"
#include "platform/kernel/threads.h"
#include "trace/trace.h"

namespace {

constexpr DWORD kWriteTimeoutMs = 3000;

}  // namespace

TransferResult transfer_firmware(const std::vector<BYTE>& block, const std::u16string& printer_name,
                                 std::chrono::milliseconds restart_wait) {
  const DWORD size = static_cast<DWORD>(block.size());
  DWORD written = 0;
  TransferResult result = TransferResult::done;
  EnterCriticalSection(exchange_lock());
  HANDLE device = usb_open(printer_name.c_str());
  if (device == INVALID_HANDLE_VALUE) {
    dbg_print("<FF0000>USB open failure\n");
    result = TransferResult::open_failed;
  } else {
    if (usb_write(device, block.data(), size, &written, kWriteTimeoutMs) != 0) {
      dbg_print("<FF0000>USB write failure\n");
      result = TransferResult::write_failed;
    } else if (written != size) {
      dbg_print("<FF0000>KO: before %d, after %d\n", static_cast<int>(size), static_cast<int>(written));
      result = TransferResult::short_write;
    }
    // Closed on every path: a channel left open after a failed write would hold the
    // device until some later exchange.
    usb_close(device);
  }
  LeaveCriticalSection(exchange_lock());
  if (result == TransferResult::done) Sleep(static_cast<DWORD>(restart_wait.count()));
  return result;
}
