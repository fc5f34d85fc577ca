// FormatMessage for system error codes, from the texts of win32-error-table.h.
#include "platform/base/error-messages.h"

#include "platform/base/win32-errors.h"

#include <cstring>

namespace {

// One row of the message table, built from the ORVENA_ERROR lines of the included table.
struct ErrorText {
  DWORD code;
  const char* text;
};

// Each ORVENA_ERROR(name, value, text) line becomes {value, text}; the name is dropped.
constexpr ErrorText kErrorTexts[] = {
#define ORVENA_ERROR(name, value, text) {value, text},
#include "platform/base/win32-error-table.h"
#undef ORVENA_ERROR
};

// Checks the flags and finds the message; on failure sets the last error and
// returns nullptr.
const char* message_for_call(DWORD flags, DWORD code, const void* buffer, DWORD size) {
  // Any of these makes the call invalid: no system source, a request to allocate or to format a
  // given string, or a nonzero size with no buffer.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
      (flags & (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING)) != 0 ||
      (buffer == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const char* text = system_message_text(code);
  if (text == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return nullptr;
  }
  // A '%' marks an insert, and without IGNORE_INSERTS there are no arguments to fill it with.
  if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) == 0 && std::strchr(text, '%') != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // For example, a 20-character message needs a size of at least 23.
  if (std::strlen(text) + 3 > size) {  // the text, "\r\n" and the terminator
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nullptr;
  }
  return text;
}

template <typename Char>
DWORD store_message(DWORD flags, DWORD code, Char* buffer, DWORD size) {
  const char* text = message_for_call(flags, code, buffer, size);
  if (text == nullptr) {
    return 0;
  }
  DWORD n = 0;
  for (; text[n] != 0; ++n) {
    // Each byte goes through unsigned char first, so in the wide version a byte above 127 becomes
    // the code unit of the same value instead of sign-extending.
    buffer[n] = static_cast<Char>(static_cast<unsigned char>(text[n]));
  }
  buffer[n++] = '\r';
  buffer[n++] = '\n';
  buffer[n] = 0;
  // The count covers the text and "\r\n" but not the terminator: 22 for a 20-character message.
  return n;
}

}  // namespace

const char* system_message_text(DWORD code) {
  // A linear scan; if the table repeated a code, its first row would win.
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) {
      return entry.text;
    }
  }
  return nullptr;
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                     va_list*) {
  return store_message(dwFlags, dwMessageId, lpBuffer, nSize);
}

DWORD FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                     va_list*) {
  return store_message(dwFlags, dwMessageId, lpBuffer, nSize);
}
