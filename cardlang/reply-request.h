// The reply request a sender appends to a command whose answer it wants, chosen by
// the kind of connection.
#pragma once

#include <string_view>

namespace orvena::cardlang {

inline constexpr std::string_view kReplyRequestUsb{"\x1bGUsb\r"};
inline constexpr std::string_view kReplyRequestTcp{"\x1bGTcp\r"};
inline constexpr std::size_t kReplyRequestSize = 6;

// A port is a USB port when its name begins with the three characters "USB"
// (case-sensitive); every other port is a network port.
bool port_is_usb(std::u16string_view port_name);
bool port_is_usb(std::string_view port_name);

// "\eGUsb\r" for USB ports, "\eGTcp\r" for every other port.
std::string_view reply_request_for_port(std::u16string_view port_name);
std::string_view reply_request_for_port(std::string_view port_name);

}  // namespace orvena::cardlang
