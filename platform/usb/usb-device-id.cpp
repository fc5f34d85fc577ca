// The printer class's GET_DEVICE_ID answer built from an id text, and the error a
// failed transfer reports.
#include "platform/usb/usb-private.h"

#include <algorithm>
#include <cerrno>

namespace orvena::usb {

std::string device_id_answer(std::string_view id, std::size_t capacity) {
  // The length field is 16 bits and counts itself.
  id = id.substr(0, 0xFFFF - 2);
  std::size_t length = id.size() + 2;
  std::string answer;
  answer += static_cast<char>((length >> 8) & 0xFF);
  answer += static_cast<char>(length & 0xFF);
  answer += id;
  answer.resize(std::min(answer.size(), capacity));
  return answer;
}

DWORD transfer_error(int err) {
  switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN: return ERROR_DEVICE_NOT_CONNECTED;
    default: return win32_error_from_errno(err);
  }
}

}  // namespace orvena::usb
