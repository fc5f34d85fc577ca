// Window classes for the winui tests, registered as a program of this platform does.
#pragma once

#include "platform/winui/winuser.h"

namespace orvena::winui::testing {

// Registers a class with the procedure and `extra` window bytes; 0 on failure.
ATOM register_class(const char16_t* name, WNDPROC proc, int extra = 0);
// Registers the class unless it exists: classes live as long as the process, which may
// run a test more than once.
bool ensure_class(const char16_t* name, WNDPROC proc, int extra = 0);

}  // namespace orvena::winui::testing
