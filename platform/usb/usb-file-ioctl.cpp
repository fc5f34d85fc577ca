// Device requests on an open device file: IOCTL_USBPRINT_GET_1284_ID, answered at once
// with the printer's IEEE 1284 device id as the printer class returns it.
#include "platform/kernel/sync.h"
#include "platform/usb/usb-private.h"

#include <cstring>

namespace orvena::usb {

// Answers at once under the lock with no request queued; an OVERLAPPED, if given, is still filled
// in and its event set.
BOOL IoState::device_id(BYTE* out, DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped) {
  if (overlapped_ && !overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string answer;
  DWORD error = ERROR_SUCCESS;
  {
    // The closed and disconnected checks come before the backend read, which is limited to
    // out_size; on its failure the error is taken from GetLastError.
    std::lock_guard lock(mutex_);
    if (closed_)
      error = ERROR_INVALID_HANDLE;
    else if (disconnected_)
      error = ERROR_DEVICE_NOT_CONNECTED;
    else if (!backend_->read_device_id(device_, fd_.get(), out_size, answer))
      error = GetLastError();
  }
  std::memcpy(out, answer.data(), answer.size());
  auto size = static_cast<DWORD>(answer.size());
  if (returned) *returned = size;
  if (overlapped) {
    // A Request is built here only so complete can write the byte count, the status word and the
    // event.
    Request request{out, out_size, size, overlapped, nullptr, std::this_thread::get_id()};
    std::lock_guard lock(mutex_);
    complete(request, error);
  }
  if (error != ERROR_SUCCESS) SetLastError(error);
  return error == ERROR_SUCCESS;
}

}  // namespace orvena::usb

BOOL DeviceIoControl(HANDLE device, DWORD io_control_code, LPVOID, DWORD, LPVOID out_buffer, DWORD out_size,
                     LPDWORD bytes_returned, LPOVERLAPPED overlapped) {
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    auto state = orvena::usb::find_device_file(device);
    if (!state) return FALSE;
    // Every other control code fails with ERROR_INVALID_FUNCTION; the input buffer is never read.
    if (io_control_code != IOCTL_USBPRINT_GET_1284_ID) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    // A missing or empty output buffer is refused before the closed and disconnected checks.
    if (!out_buffer || out_size == 0) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    return state->device_id(static_cast<BYTE*>(out_buffer), out_size, bytes_returned, overlapped);
  });
}
