// Internals shared by orvena-spoold and the winspool client: where the runtime
// root keeps its files, and UTF-16 <-> UTF-8 conversion of the API's strings.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/wide-string.h"
#include "platform/base/win32-types.h"

namespace orvena::spooler {

// The RPC socket, $ORVENA_ROOT/run/spoold.sock.
std::string socket_path();
// The gRPC target for the socket.
std::string socket_target();

// Wide (UTF-16) text of the API to UTF-8 and back, by the platform's one conversion
// (wide-string.h); a null pointer is the empty text.
inline std::string to_utf8(std::u16string_view text) { return utf16_to_utf8(text); }
inline std::string to_utf8(const WCHAR* text) { return text ? utf16_to_utf8(text) : std::string(); }
inline std::u16string to_utf16(std::string_view text) { return utf8_to_utf16(text); }

}  // namespace orvena::spooler

namespace orvena::spooler {

// A queue's initial device mode: the public 220 bytes, one colour copy.
std::string default_devmode(const std::string& printer);
// The size a device mode claims (dmSize + dmDriverExtra), or 0 when the bytes
// cannot be a device mode (too short, dmSize below 220, or claiming more than given).
std::size_t devmode_size(const void* bytes, std::size_t available);

}  // namespace orvena::spooler
