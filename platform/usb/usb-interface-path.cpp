// Interface paths of USB printers: building "\\?\USB#VID_vvvv&PID_pppp#serial#{guid}"
// and reading vendor, product and serial back out of one.
#include "platform/usb/usb-interface.h"
#include "platform/usb/usb-private.h"

#include <algorithm>
#include <cstdio>

namespace {

// Prefix, product separator and suffix follow the header's example path. The suffix spells
// GUID_DEVINTERFACE_USBPRINT in lower case, and parsing compares all three ignoring case.
constexpr std::u16string_view path_prefix = u"\\\\?\\USB#VID_";
constexpr std::u16string_view product_tag = u"&PID_";
constexpr std::u16string_view class_suffix = u"#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr std::size_t longest_serial = 64;

// Folds only ASCII a-z; every other code unit, non-ASCII letters included, passes through
// unchanged.
char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool same_nocase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b, [](char16_t x, char16_t y) { return upper(x) == upper(y); });
}

// Takes exactly four hex digits in either case, so the result never exceeds 0xFFFF: "d4e7" gives
// 0xD4E7, while "D4E" or "D4G7" give nothing.
std::optional<WORD> parse_hex4(std::u16string_view text) {
  if (text.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (char16_t c : text) {
    c = upper(c);
    unsigned digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<WORD>(value);
}

bool serial_char(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'.' ||
         c == u'_' || c == u'-';
}

}  // namespace

// Each char is widened through unsigned char, so bytes 0x80 and above fall outside the accepted
// ASCII set.
bool usb_serial_is_valid(std::string_view serial) {
  return !serial.empty() && serial.size() <= longest_serial &&
         std::ranges::all_of(serial, [](char c) { return serial_char(static_cast<unsigned char>(c)); });
}

std::u16string usb_interface_path(const UsbInterfaceId& id) {
  char ids[32];
  // Two four-digit fields fit the buffer easily: vendor 0xD4E7 and product 1 give
  // "D4E7&PID_0001#".
  std::snprintf(ids, sizeof ids, "%04X&PID_%04X#", id.vendor, id.product);
  std::u16string path(path_prefix);
  for (const char* p = ids; *p; ++p) path += static_cast<char16_t>(*p);
  // The serial is widened byte by byte without checks; only a serial that passes
  // usb_serial_is_valid survives a round trip through parse_usb_interface_path.
  for (char c : id.serial) path += static_cast<char16_t>(static_cast<unsigned char>(c));
  path += class_suffix;
  return path;
}

std::optional<UsbInterfaceId> parse_usb_interface_path(std::u16string_view path) {
  // The shortest accepted form is the prefix, four digits, "&PID_", four digits, "#", a
  // one-character serial and the suffix.
  if (path.size() < path_prefix.size() + 4 + product_tag.size() + 4 + 2 + class_suffix.size()) return std::nullopt;
  if (!same_nocase(path.substr(0, path_prefix.size()), path_prefix)) return std::nullopt;
  if (!same_nocase(path.substr(path.size() - class_suffix.size()), class_suffix)) return std::nullopt;
  auto rest = path.substr(path_prefix.size(), path.size() - path_prefix.size() - class_suffix.size());
  auto vendor = parse_hex4(rest.substr(0, 4));
  if (!vendor || !same_nocase(rest.substr(4, product_tag.size()), product_tag)) return std::nullopt;
  rest.remove_prefix(4 + product_tag.size());
  auto product = parse_hex4(rest.substr(0, 4));
  // rest must hold four digits, "#" and at least one serial character.
  if (!product || rest.size() < 6 || rest[4] != u'#') return std::nullopt;
  auto serial16 = rest.substr(5);
  if (serial16.size() > longest_serial || !std::ranges::all_of(serial16, serial_char)) return std::nullopt;
  // Narrowing each code unit to char loses nothing, because the check above admitted only ASCII.
  std::string serial(serial16.begin(), serial16.end());
  if (!usb_serial_is_valid(serial)) return std::nullopt;
  return UsbInterfaceId{*vendor, *product, std::move(serial)};
}

namespace orvena::usb {

// Returns the first match under ASCII case folding; the pointer points into devices and is valid
// only while that vector lives unchanged.
const Device* find_device(const std::vector<Device>& devices, std::u16string_view path) {
  for (const auto& device : devices)
    if (same_nocase(device.path, path)) return &device;
  return nullptr;
}

}  // namespace orvena::usb
