// The hardware identifier of a printer's 1284 device id and its checksum.
#include <cstdint>
#include <cstdio>

#include "installer/install.h"

namespace kastelin {

namespace {

// The nibble tables of a CRC-16 with the reflected polynomial 0xA001; the printers'
// identifiers are made with 0x4600 as the last HIGH entry, so it is kept.
constexpr std::uint16_t kLow[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                                    0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
constexpr std::uint16_t kHigh[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                     0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4600};
constexpr std::size_t kMaxField = 63;
constexpr std::size_t kMaxIdText = 20;

// The value after `key` up to the next ";" (or the end), at most 63 characters.
bool field(const std::string& id, const char* key, std::string& value) {
  std::size_t at = id.find(key);
  if (at == std::string::npos) return false;
  at += 4;
  std::size_t end = id.find(';', at);
  value = id.substr(at, (end == std::string::npos ? id.size() : end) - at).substr(0, kMaxField);
  return true;
}

}  // namespace

std::string make_hardware_id(const std::string& device_id) {
  std::string manufacturer, model;
  if (!field(device_id, "MFG:", manufacturer) || !field(device_id, "MDL:", model)) return "";
  std::string text = manufacturer + model;
  std::uint16_t c = 0;
  for (unsigned char b : text) {
    unsigned x = (b ^ c) & 0xFFu;
    c = static_cast<std::uint16_t>(kLow[x & 0xF] ^ kHigh[x >> 4] ^ (c >> 8));
  }
  if (text.size() > kMaxIdText) text.resize(kMaxIdText);
  for (char& ch : text) {
    if (ch == ' ') ch = '_';
  }
  char checksum[5];
  std::snprintf(checksum, sizeof checksum, "%04X", c);
  return text + checksum;
}

}  // namespace kastelin
