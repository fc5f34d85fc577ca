// The choice of reply request by port name.
#include "cardlang/reply-request.h"

namespace orvena::cardlang {

// starts_with compares exactly, so "usb001", "US" and "xUSB001" all count as network ports.
bool port_is_usb(std::u16string_view port_name) { return port_name.starts_with(u"USB"); }

bool port_is_usb(std::string_view port_name) { return port_name.starts_with("USB"); }

// Both overloads return views of the inline constants, which outlive any call.
std::string_view reply_request_for_port(std::u16string_view port_name) {
  return port_is_usb(port_name) ? kReplyRequestUsb : kReplyRequestTcp;
}

std::string_view reply_request_for_port(std::string_view port_name) {
  return port_is_usb(port_name) ? kReplyRequestUsb : kReplyRequestTcp;
}

}  // namespace orvena::cardlang
