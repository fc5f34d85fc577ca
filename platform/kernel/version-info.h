// Version resources: the version record stamped into every binary of the build.
#pragma once

#include "platform/base/win32-types.h"

using PUINT = UINT*;

// Size of the file's version resource; 0 with ERROR_RESOURCE_DATA_NOT_FOUND when the
// file has none (ERROR_FILE_NOT_FOUND and the like when it can't be read).
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);

// Sub-blocks: "\\VarFileInfo\\Translation" (4 bytes: language word, code-page word) and
// "\\StringFileInfo\\LLLLCCCC\\FileVersion", "...\\ProductVersion", "...\\ProductName"
// (hex digits of either case; the length is in characters, terminator included).
// The result points into the block.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

LANGID GetUserDefaultLangID();
