// printf-style formatting into 8-bit text, with the Windows conversions for UTF-16
// arguments. Standard conversions produce exactly what glibc's snprintf produces:
//   d i u x X o c s p f F e E g G a A %, flags "-+ #0", width, precision, "*".
// Windows additions (WCHAR text is narrowed by keeping each unit's low byte):
//   %ws %ls %S   a const WCHAR* string      %hs   an 8-bit string (as %s)
//   %wc %lc %C   a WCHAR character          %hc   an 8-bit character
// Integer sizes follow Windows (LLP64), because every caller passes Win32 types:
//   h hh as in C; l is 32 bits (LONG, DWORD); ll, I64, j are 64 bits;
//   z, t and I are pointer-sized. L applies to floating point (long double).
// %n stores nothing (its pointer is consumed). A null string prints "(null)".
// The output is always terminated when cap > 0; the result is the length the whole
// text has, so a result >= cap means it was cut.
#pragma once

#include <cstdarg>
#include <cstddef>

int win_vsnprintf(char* buf, std::size_t cap, const char* fmt, va_list args);
int win_snprintf(char* buf, std::size_t cap, const char* fmt, ...);
