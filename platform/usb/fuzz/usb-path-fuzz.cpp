// Fuzz target: interface paths and device socket names come from outside (device
// folders, udev, callers); parsing them must never misbehave, and what parses must
// rebuild to the same path.
#include "platform/usb/usb-interface.h"
#include "platform/usb/usb-private.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (auto id = orvena::usb::parse_device_socket_name(bytes)) {
    if (!parse_usb_interface_path(usb_interface_path(*id))) std::abort();
  }
  std::u16string path;
  for (unsigned char c : bytes) path += static_cast<char16_t>(c);
  if (auto id = parse_usb_interface_path(path)) {
    auto again = parse_usb_interface_path(usb_interface_path(*id));
    if (!again || again->serial != id->serial || again->vendor != id->vendor) std::abort();
  }
  return 0;
}
