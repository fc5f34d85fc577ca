// The message loop every window thread of ours runs: GetMessageW, TranslateMessage and
// DispatchMessageW until WM_QUIT.
#pragma once

namespace orvena::winui {

// Runs the calling thread's loop; false when GetMessageW failed (the caller traces it).
bool pump_messages();

}  // namespace orvena::winui
