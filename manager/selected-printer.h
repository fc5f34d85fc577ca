// The printer the main window works on: chosen on the main thread by the tray, read by
// the pages and the command exchange.
#pragma once

#include "platform/base/win32-types.h"

struct SelectedPrinter {
  WCHAR name[128];  // queue name, empty until the user chooses one
  bool is_usb;      // the port begins with "USB": the direct channel's pages are enabled
};

extern SelectedPrinter selected_printer;

// True when the port name begins with the three characters "USB" (case-sensitive).
bool port_is_usb(const WCHAR* port);
// Makes the printer the selected one (name cut to 127 characters).
void select_printer(const WCHAR* name, const WCHAR* port);
