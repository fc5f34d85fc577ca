// Kernel object handles: closing and duplicating them. Every handle the kernel layer
// hands out (sections, mutexes, events, threads, processes, snapshots) is closed with
// CloseHandle, which dispatches on the handle's kind; timers and timer queues are
// deleted with their own functions (timers.h), as on Windows.
#pragma once

#include "platform/base/win32-types.h"

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

BOOL CloseHandle(HANDLE object);

// Only within the calling process: both process handles must be GetCurrentProcess().
// The new handle refers to the same object, which lives until its last handle closes.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

// The pseudo handle of the calling process, as on Windows ((HANDLE)-1).
HANDLE GetCurrentProcess();
