// Modules: the program and the shared libraries mapped into the process. An HMODULE
// is the base address of the image, as on Windows; a library loaded as a data file
// gets the address of its bytes with the low bit set.
#pragma once

#include "platform/base/win32-types.h"

using FARPROC = void (*)();

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

// The module's full path (nullptr = the program, /proc/self/exe). Returns the length
// without terminator; a buffer too small gets size-1 characters, its terminator,
// ERROR_INSUFFICIENT_BUFFER and the result size.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// nullptr = the program's own image; a name = a loaded library whose file name (with or
// without directory) matches it.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, moduleName is an address inside the image.
// Without ..._UNCHANGED_REFCOUNT the module gains a reference, released by FreeLibrary.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

HMODULE LoadLibraryW(LPCWSTR fileName);
// LOAD_LIBRARY_AS_DATAFILE(_EXCLUSIVE) / AS_IMAGE_RESOURCE: the file's bytes are mapped
// read-only and no code runs.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// The bytes of a module loaded as a data file (for resource readers).
BOOL kernel_datafile_bytes(HMODULE module, const BYTE** data, SIZE_T* size);
