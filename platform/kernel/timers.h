// Timer queues and their timers. Each queue has one timer thread that runs the
// callbacks of its timers one after the other; nullptr names the process's default queue.
#pragma once

#include "platform/base/win32-types.h"

using WAITORTIMERCALLBACK = void (*)(PVOID parameter, BOOLEAN timerOrWaitFired);

constexpr ULONG WT_EXECUTEDEFAULT = 0x00000000;
constexpr ULONG WT_EXECUTEINIOTHREAD = 0x00000001;
constexpr ULONG WT_EXECUTEINWAITTHREAD = 0x00000004;
constexpr ULONG WT_EXECUTEONLYONCE = 0x00000008;
constexpr ULONG WT_EXECUTELONGFUNCTION = 0x00000010;
constexpr ULONG WT_EXECUTEINTIMERTHREAD = 0x00000020;
constexpr ULONG WT_EXECUTEINPERSISTENTTHREAD = 0x00000080;

HANDLE CreateTimerQueue();
// dueTime: milliseconds to the first call; period: 0 = once, otherwise the interval.
BOOL CreateTimerQueueTimer(PHANDLE newTimer, HANDLE timerQueue, WAITORTIMERCALLBACK callback,
                           PVOID parameter, DWORD dueTime, DWORD period, ULONG flags);
BOOL ChangeTimerQueueTimer(HANDLE timerQueue, HANDLE timer, ULONG dueTime, ULONG period);
// completionEvent: nullptr = don't wait (FALSE with ERROR_IO_PENDING when the callback
// is running; the timer goes when it returns); INVALID_HANDLE_VALUE = wait for a running
// callback (from inside the timer's own callback this cannot wait and gives
// ERROR_IO_PENDING); an event handle = set it once the callback is done.
BOOL DeleteTimerQueueTimer(HANDLE timerQueue, HANDLE timer, HANDLE completionEvent);
// Deletes every timer of the queue and the queue, with the same completion choices.
BOOL DeleteTimerQueueEx(HANDLE timerQueue, HANDLE completionEvent);
BOOL DeleteTimerQueue(HANDLE timerQueue);
