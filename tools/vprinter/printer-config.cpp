// Printer configuration checks and the derived device id.
#include "tools/vprinter/printer-config.h"

namespace orvena::vprinter {

// The result is semicolon-separated KEY:value pairs, with the model appearing in both MDL and DES
// and the serial in SN.
std::string PrinterConfig::device_id() const {
  return "MFG:Orvena;MDL:" + model + ";CMD:CARD;CLS:PRINTER;DES:" + model + " card printer;SN:" + serial + ";";
}

// The checks run in a fixed order and only the first problem found is reported. The serial is
// checked first, so a bad serial hides any other fault.
std::string PrinterConfig::check() const {
  if (serial.size() != 7) return "the serial number must have 7 characters";
  for (char c : serial) {
    if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z')) return "the serial number takes digits and upper-case letters";
  }
  for (char c : model + firmware) {
    if (c < 0x21 || c > 0x7E) return "model and firmware are printable text without blanks";
  }
  if (model.empty() || firmware.empty()) return "model and firmware must not be empty";
  if (ribbon_kind < 0 || ribbon_kind > 9 || ribbon_type < 0 || ribbon_type > 13) return "ribbon kind 0-9, type 0-13";
  if (ribbon_remaining > ribbon_capacity) return "ribbon remaining above its capacity";
  if (sleep_minutes < 0 || sleep_minutes > 99 || standby_minutes < 0 || standby_minutes > 99) {
    return "sleep and standby minutes are 0-99";
  }
  if (restart_ms < 0) return "restart time must not be negative";
  return {};
}

}  // namespace orvena::vprinter
