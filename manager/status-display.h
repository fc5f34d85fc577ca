// What the status page shows for a printer's readings: the LED picture and text of a
// status, the ribbon's name from its tag, and the ribbon gauge with its colour.
#pragma once

#include <QString>

#include <cstdint>

// The picture for a query's state and status value; empty for the blinking animation.
// A status value without a picture gives no change (has_picture false).
struct StatusLook {
  bool has_picture;
  QString picture;  // ":/images/led_….png", or empty for the blinking animation
  bool has_text;
  QString text;
};
StatusLook status_look(int state, int status);

// The text of a status value: "Printer ready" … "Advanced cleaning suggested", "Printer
// offline" for the unknown status; empty for any other value.
QString printer_status_text(int status);

// The ribbon's name from the "RFID" ribbon and type digits.
QString ribbon_name(int ribbon, int type);

// The remaining ribbon in percent from the "RFID_supplies" numbers (0 when the first is 0).
unsigned ribbon_gauge(std::uint32_t first, std::uint32_t second);
// The status page's style sheet for a gauge value: green above 20, yellow to 11, red below.
QString ribbon_gauge_style(unsigned value);
