// The process-wide values read at every job start: the black detection thresholds,
// the debug switch, the printer's firmware version and the bits per colour pixel.
#pragma once

#include "platform/base/win32-types.h"

namespace orvena::render {

struct JobValues {
  DWORD black_threshold_for_objects = 64;
  DWORD black_threshold_for_all = 10;
  DWORD debug_renderer = 0;
  DWORD bits_per_pixel = 5;
  char version[64] = "???";  // the printer's whole "Version" text
  unsigned firmware_at = 0;  // where the firmware text starts: after the first blank, or 0
  const char* firmware() const { return version + firmware_at; }
};

// Shared by all devices of the process; the last job start wins.
extern JobValues g_job_values;

// Reads the values: the thresholds and debug switch from the device's printer handle,
// "Version" through a printer opened by name (answered by the language monitor).
void read_job_values(HANDLE hPrinter, LPCWSTR printer_name, JobValues* values);

// Bits per colour pixel from the firmware text and the "bits_per_pixel" value (0 when
// missing); traces the forcing when neither gives one.
DWORD bits_per_pixel_of(const char* firmware, DWORD configured);

}  // namespace orvena::render
