// The system message text of each error code, as FormatMessage gives it on Windows:
// the text followed by "\r\n". Only system messages exist here (no message tables
// of modules, no strings with inserts to fill in).
#pragma once

#include "platform/base/win32-types.h"

#include <cstdarg>

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// The bare message of a code (no line end), or nullptr when the code has none.
const char* system_message_text(DWORD code);

// FORMAT_MESSAGE_FROM_SYSTEM is required; the language is ignored (English only).
// A message holding inserts ("%1") needs FORMAT_MESSAGE_IGNORE_INSERTS, else the call
// fails with ERROR_INVALID_PARAMETER. nSize counts characters including the
// terminator; too small -> 0 and ERROR_INSUFFICIENT_BUFFER. Unknown code -> 0 and
// ERROR_MR_MID_NOT_FOUND. FORMAT_MESSAGE_ALLOCATE_BUFFER is not offered (the
// buffer would have to be freed by the kernel's LocalFree): ERROR_INVALID_PARAMETER.
// Success returns the number of characters stored without the terminator.
DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPSTR lpBuffer, DWORD nSize, va_list* Arguments);
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, va_list* Arguments);
