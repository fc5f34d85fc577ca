// System error codes with their Windows values, the thread's last error, and the
// wait results that share the same number space.
#pragma once

#include "platform/base/win32-types.h"

enum : DWORD {
#define ORVENA_ERROR(name, value, text) name = value,
#include "platform/base/win32-error-table.h"
#undef ORVENA_ERROR
};

constexpr DWORD NO_ERROR = 0;
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// The calling thread's last error, as GetLastError/SetLastError keep it on Windows.
DWORD GetLastError();
void SetLastError(DWORD code);

// Winsock keeps its own last error; here it is the same thread-local value.
int WSAGetLastError();
void WSASetLastError(int code);

// The Windows code for a POSIX errno value, for stand-ins that fail in libc.
DWORD win32_error_from_errno(int err);
