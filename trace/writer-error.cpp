// dbg_error: the error line of a failed call with the system's message text.
#include "trace/channel-private.h"

#include "platform/base/error-messages.h"
#include "platform/base/win32-errors.h"

#include <cstring>

namespace {

constexpr std::size_t kMessageMax = 160;

// The system's text for the code, at most 160 characters, without its line end;
// empty when the code has none.
void message_text(DWORD code, char* out) {
  char message[512];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), message, sizeof message, nullptr);
  std::size_t length = n < kMessageMax ? n : kMessageMax;
  while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n')) {
    --length;
  }
  std::memcpy(out, message, length);
  out[length] = '\0';
}

}  // namespace

void dbg_error(const char* label, DWORD code) noexcept {
  const DWORD last_error = GetLastError();
  if (code == 0) {
    code = last_error;
  }
  char message[kMessageMax + 1];
  message_text(code, message);
  dbg_print(trace_style().indent_errors ? "<FF0000>\tError in %s(): %u %s\n" : "<FF0000>Error in %s(): %u %s\n",
            label != nullptr ? label : "", code, message);
  SetLastError(last_error);
}
