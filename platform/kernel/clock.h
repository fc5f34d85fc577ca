// The high-resolution counter, the tick count and the wall-clock time.
#pragma once

#include "platform/base/win32-types.h"

// Monotonic, nanoseconds: the frequency is 1,000,000,000.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Milliseconds since the system started (the 32-bit one wraps after 49.7 days).
DWORD GetTickCount();
ULONGLONG GetTickCount64();

void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);  // UTC
// 100-nanosecond intervals since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(FILETIME* time);
