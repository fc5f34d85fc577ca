// Counters and clocks: the nanosecond performance counter, the tick count since boot
// and the wall-clock time as SYSTEMTIME and FILETIME.
#include <ctime>

#include "platform/base/win32-errors.h"
#include "platform/kernel/clock.h"

namespace {

// The performance counter runs in nanoseconds, so this is also the frequency that
// QueryPerformanceFrequency reports.
constexpr LONGLONG kNanosPerSecond = 1000000000LL;
// Seconds from 1601-01-01 (the FILETIME epoch) to 1970-01-01.
constexpr ULONGLONG kFileTimeEpochSeconds = 11644473600ULL;

// Folds a timespec into one nanosecond count; if clock_gettime fails, now stays zeroed and the
// result is 0.
LONGLONG nanos(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<LONGLONG>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// tm counts years from 1900 and months from 0, hence the additions; tm has no field below a
// second, so milliseconds come from tv_nsec, where 123456789 ns gives 123.
void to_system_time(const timespec& now, const std::tm& parts, SYSTEMTIME* time) {
  time->wYear = static_cast<WORD>(parts.tm_year + 1900);
  time->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  time->wDay = static_cast<WORD>(parts.tm_mday);
  time->wHour = static_cast<WORD>(parts.tm_hour);
  time->wMinute = static_cast<WORD>(parts.tm_min);
  time->wSecond = static_cast<WORD>(parts.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

}  // namespace

// A monotonic clock, so setting the wall clock can't make the counter jump.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  count->QuadPart = nanos(CLOCK_MONOTONIC);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  frequency->QuadPart = kNanosPerSecond;
  return TRUE;
}

// CLOCK_BOOTTIME counts from boot and goes on during suspend, as the tick count does.
ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(nanos(CLOCK_BOOTTIME) / 1000000); }

// Keeps only the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void GetLocalTime(SYSTEMTIME* time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  to_system_time(now, parts, time);
}

// Same breakdown as GetLocalTime, but in UTC through gmtime_r.
void GetSystemTime(SYSTEMTIME* time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  ::gmtime_r(&now.tv_sec, &parts);
  to_system_time(now, parts, time);
}

void GetSystemTimeAsFileTime(FILETIME* time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // FILETIME counts 100 ns steps since 1601: at the Unix epoch this gives 11644473600 * 10^7 =
  // 116444736000000000, and tv_nsec / 100 adds the part below a second.
  const ULONGLONG ticks =
      (static_cast<ULONGLONG>(now.tv_sec) + kFileTimeEpochSeconds) * 10000000ULL +
      static_cast<ULONGLONG>(now.tv_nsec) / 100;
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}
