// The shared window-thread message loop.
#include "platform/winui/message-loop.h"

#include "platform/winui/winuser.h"

namespace orvena::winui {

bool pump_messages() {
  MSG message;
  BOOL got;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
    // -1 is nonzero too, so it must be caught before TranslateMessage; only 0, a fetched WM_QUIT,
    // ends the loop with true.
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace orvena::winui
