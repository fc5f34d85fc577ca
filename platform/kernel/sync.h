// Mutexes, events and waits. Named objects are shared by every process of the same
// namespace ($ORVENA_NS); unnamed ones belong to the creating process.
#pragma once

#include "platform/base/win32-access.h"
#include "platform/base/win32-errors.h"
#include "platform/base/win32-types.h"


constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// A mutex as on Windows: recursive for its owning thread; when the owner ends without
// releasing it, the next wait returns WAIT_ABANDONED and owns it.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

// The reset mode and initial state are those of the creator; opening an existing
// event by CreateEventW returns it with ERROR_ALREADY_EXISTS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waitable: mutexes, events, threads and processes. Results: WAIT_OBJECT_0 (+ index),
// WAIT_ABANDONED_0 (+ index) for an abandoned mutex, WAIT_TIMEOUT, WAIT_FAILED.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
