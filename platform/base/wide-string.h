// UTF-16 string helpers: the C-string operations Win32-shaped code needs on WCHAR
// text, conversions between UTF-8 and UTF-16, and the low-byte narrowing the trace
// and formatting code use. WCHAR literals are plain u"..." literals.
#pragma once

#include "platform/base/win32-types.h"

#include <cstddef>
#include <string>
#include <string_view>

// Number of code units before the terminator (wcslen); a null pointer has length 0.
std::size_t wide_length(const WCHAR* text);

// Ordinal comparison by code unit (wcscmp): <0, 0 or >0. Null sorts before everything.
int wide_compare(const WCHAR* a, const WCHAR* b);

// As wide_compare, with the letters A-Z and the Latin-1 capitals folded to lower
// case first (what _wcsicmp does in the "C" locale for the names we compare:
// queue, port and module names).
int wide_compare_nocase(const WCHAR* a, const WCHAR* b);

// Copies src into dst (capacity in code units), always terminating when capacity
// is not 0. Returns the length of src, so a result >= capacity means it was cut.
std::size_t wide_copy(WCHAR* dst, std::size_t capacity, const WCHAR* src);

// UTF-8 -> UTF-16. Invalid or truncated sequences become U+FFFD each.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-16 -> UTF-8. An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// Narrows by keeping the low byte of every code unit, the way the trace channel and
// the %ws conversions turn platform text into 8-bit text.
std::string narrow_low_bytes(std::u16string_view text);

// Same, into a caller's buffer: writes at most capacity - 1 bytes and a terminator
// (nothing when capacity is 0); returns the number of bytes written before it.
std::size_t narrow_low_bytes(char* dst, std::size_t capacity, const WCHAR* src);

// Widens 8-bit text one byte per code unit (Latin-1), the inverse of narrowing.
std::u16string widen_bytes(std::string_view text);
