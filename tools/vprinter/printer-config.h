// What a virtual printer is: identity, options and loaded supplies, as given on
// the command line or by a test.
#pragma once

#include <cstdint>
#include <string>

namespace orvena::vprinter {

// Ribbon kinds by the digit the RFID answer carries.
enum RibbonKind : int { kRibbonK = 0, kRibbonYmcko = 1, kRibbonYmckok = 2, kRibbonYmc = 5, kRibbonKo = 8 };

struct PrinterConfig {
  std::string model = "Solvanta";
  std::string firmware = "2.1.4";  // "2..." takes colour at 7 bits per pixel, anything else at 5
  std::string serial = "A000001";  // exactly 7 characters
  std::uint16_t vendor_id = 0xD4E7;
  std::uint16_t product_id = 0x0001;
  bool magnetic = true;
  bool chip = true;
  bool manual_feeder = false;
  bool flip_over = true;
  // Loaded ribbon: its kind and type digits, and whether it carries an RFID tag.
  int ribbon_kind = kRibbonYmcko;
  int ribbon_type = 1;
  bool ribbon_tagged = true;
  std::uint32_t ribbon_capacity = 300;  // card sides a new ribbon prints
  std::uint32_t ribbon_remaining = 300;
  bool card_in_manual_feeder = false;
  int sleep_minutes = 10;
  int standby_minutes = 30;
  // Cards printed since the last standard and the last advanced cleaning.
  std::uint32_t cards_since_standard_cleaning = 0;
  std::uint32_t cards_since_advanced_cleaning = 0;
  int restart_ms = 2000;  // how long a firmware update keeps the printer away (off USB and TCP)

  // The IEEE 1284 device id of the virtual USB device.
  std::string device_id() const;
  // The Vers answer: model and firmware version.
  std::string version_text() const { return model + " " + firmware; }
  // Bits per colour pixel the firmware decodes: 7 for versions "2...", else 5,
  // the same rule by which the driver chooses what to send.
  int colour_bits() const { return firmware.starts_with('2') ? 7 : 5; }
  // Empty when the configuration is usable, else what is wrong.
  std::string check() const;
};

}  // namespace orvena::vprinter
