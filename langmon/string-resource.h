// String resources of a library loaded as a data file (LoadLibraryExW with
// LOAD_LIBRARY_AS_DATAFILE or LOAD_LIBRARY_AS_IMAGE_RESOURCE): the platform's
// LoadStringW, which the kernel layer does not offer, over a documented table.
//
// The string table is found anywhere in the file by its marker, so a shared
// library can carry it as a constant array. All units are UTF-16 little-endian:
//   the 18 units "ORVENA-STRINGTABLE", one unit 0,
//   entries of: one unit id, one unit length n, n units of text (no terminator),
//   one unit 0xFFFF after the last entry.
// Every read is bounds-checked; a table cut by the end of the file ends there.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/win32-types.h"

namespace orvena::langmon {

// The text of string id in the table held by the bytes; false when there is no
// table or no such entry.
bool find_string_resource(const BYTE* data, std::size_t size, UINT id, std::u16string* text);

// As on Windows: copies at most capacity - 1 units and a terminator into buffer and
// returns the units copied; 0 with ERROR_RESOURCE_NAME_NOT_FOUND when the string is
// missing, ERROR_RESOURCE_DATA_NOT_FOUND when the module is not a data file with a
// table, ERROR_INVALID_PARAMETER for a null buffer or a capacity of 0.
int LoadStringW(HMODULE instance, UINT id, LPWSTR buffer, int capacity);

}  // namespace orvena::langmon
