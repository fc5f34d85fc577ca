// The USB printer device interface: its class GUID, the 1284 id request, and the
// Windows form of its interface paths ("\\?\USB#VID_vvvv&PID_pppp#serial#{guid}").
#pragma once

#include "platform/base/win32-types.h"

#include <optional>
#include <string>
#include <string_view>

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using LPGUID = GUID*;
using LPCGUID = const GUID*;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// CTL_CODE(FILE_DEVICE_UNKNOWN, 13, METHOD_BUFFERED, FILE_ANY_ACCESS): the printer class's
// GET_DEVICE_ID answer, a 2-byte big-endian length (counting itself) and the id text.
constexpr DWORD IOCTL_USBPRINT_GET_1284_ID = 0x220034;

// What an interface path names.
struct UsbInterfaceId {
  WORD vendor;
  WORD product;
  std::string serial;
};

// "\\?\USB#VID_D4E7&PID_0001#1234567#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}".
std::u16string usb_interface_path(const UsbInterfaceId& id);

// The vendor, product and serial of a USB printer interface path (letters in any case);
// nothing for anything else. Serials are 1 to 64 letters, digits, ".", "_" or "-".
std::optional<UsbInterfaceId> parse_usb_interface_path(std::u16string_view path);

// Whether a serial is one this layer can put into a path.
bool usb_serial_is_valid(std::string_view serial);
