// Page-file backed sections (named shared memory) and views of them.
#pragma once

#include "platform/base/win32-types.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD SEC_COMMIT = 0x08000000;

constexpr DWORD SECTION_QUERY = 0x0001;
constexpr DWORD SECTION_MAP_WRITE = 0x0002;
constexpr DWORD SECTION_MAP_READ = 0x0004;
constexpr DWORD SECTION_ALL_ACCESS = 0x000F001F;

constexpr DWORD FILE_MAP_WRITE = SECTION_MAP_WRITE;
constexpr DWORD FILE_MAP_READ = SECTION_MAP_READ;
constexpr DWORD FILE_MAP_ALL_ACCESS = SECTION_ALL_ACCESS;

// Only page-file backed sections (file = INVALID_HANDLE_VALUE). Opening an existing
// named section returns a handle to it with ERROR_ALREADY_EXISTS as the last error;
// a new one is zero-filled and the last error is ERROR_SUCCESS.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name);
// ERROR_FILE_NOT_FOUND when no section of that name exists.
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);

// bytes = 0 maps from the offset to the section's end. The offset must be a multiple
// of the page size. A view keeps its section alive after the handle is closed.
LPVOID MapViewOfFile(HANDLE section, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID baseAddress);

// Not a Windows call: a named section lives in a file that every process allowed to
// write it may also cut short, and a view then faults where the file no longer
// reaches. TRUE when the section still has the size it was made with; otherwise its
// size is set back (what was cut reads as zeros, so its content is not to be trusted)
// and the result is FALSE with ERROR_INVALID_DATA, or FALSE with the error of the
// failed repair.
BOOL VerifySectionSize(HANDLE section);
