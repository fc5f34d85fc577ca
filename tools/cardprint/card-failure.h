// The message of a failed platform call, as cardprint's library reports it.
#pragma once

#include <string>

#include "platform/base/error-messages.h"
#include "platform/base/win32-errors.h"

namespace orvena::cardprint {

// "WHAT failed (error N: its system message)" for the thread's last error.
inline std::string last_error_failure(const std::string& what) {
  const DWORD code = GetLastError();
  const char* text = system_message_text(code);
  return what + " failed (error " + std::to_string(code) + (text ? std::string(": ") + text : std::string()) + ")";
}

}  // namespace orvena::cardprint
