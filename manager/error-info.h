// What an error pop-up shows for each of the monitor's error numbers: the text after
// the summary, the icon's severity and the answers it offers besides ABORT.
#pragma once

#include <cstdint>

struct ErrorInfo {
  std::uint32_t code;
  const char* text;
  int severity;  // 1 red, 2 yellow
  bool can_continue;
  bool can_retry;
};

// The entry of a code, or nullptr when the code has none.
const ErrorInfo* error_info(std::uint32_t code);

// The printer status text of a status value (0 to 11, 1000 "Printer offline"), or
// nullptr for any other value.
const char* printer_status_text(std::uint32_t status);
