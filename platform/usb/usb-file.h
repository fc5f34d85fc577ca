// Files on USB printer interfaces: CreateFileW on an interface path, ReadFile and
// WriteFile (blocking, or overlapped with an event), GetOverlappedResult, CancelIo and
// DeviceIoControl(IOCTL_USBPRINT_GET_1284_ID). Handles close with the kernel's CloseHandle.
//
// Errors a vanished printer gives: CreateFileW of a device that is not present fails
// with ERROR_FILE_NOT_FOUND; of a device that is present but does not accept the
// connection, ERROR_NOT_READY. Once an open device goes away, pending and later reads,
// writes and device requests fail with ERROR_DEVICE_NOT_CONNECTED.
#pragma once

#include "platform/base/win32-types.h"
#include "platform/kernel/sync.h"
#include "platform/usb/usb-interface.h"

// Windows keeps the offset in a union with a pointer; devices ignore it.
struct OVERLAPPED {
  ULONG_PTR Internal;      // STATUS_PENDING while the request runs
  ULONG_PTR InternalHigh;  // bytes transferred
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;  // reset when the request starts, set when it completes
};
using LPOVERLAPPED = OVERLAPPED*;

constexpr ULONG_PTR STATUS_PENDING = 0x00000103;

constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Opens "\\?\USB#VID_...#{28d78fad-...}" (OPEN_EXISTING only). With FILE_FLAG_OVERLAPPED
// every read and write needs an OVERLAPPED and may return FALSE with ERROR_IO_PENDING.
HANDLE CreateFileW(LPCWSTR file_name, DWORD desired_access, DWORD share_mode,
                   LPSECURITY_ATTRIBUTES attributes, DWORD creation_disposition, DWORD flags_and_attributes,
                   HANDLE template_file);

// A read completes as soon as the printer has sent at least one byte; a write once all
// bytes are taken. Requests of one kind complete in the order they were made.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPDWORD bytes_written,
               LPOVERLAPPED overlapped);

// ERROR_IO_INCOMPLETE when still running and wait is FALSE.
BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes_transferred, BOOL wait);

// Ends the calling thread's pending requests on the file with ERROR_OPERATION_ABORTED
// (their OVERLAPPED is filled in and their event set). Closing the handle drops pending
// requests without touching their OVERLAPPED, buffer or event, which may be gone by then.
BOOL CancelIo(HANDLE file);

// Only IOCTL_USBPRINT_GET_1284_ID: the 2-byte big-endian length (counting itself) and
// the IEEE 1284 device id, cut to the output size as the printer would. Completes at once.
BOOL DeviceIoControl(HANDLE device, DWORD io_control_code, LPVOID in_buffer, DWORD in_size, LPVOID out_buffer,
                     DWORD out_size, LPDWORD bytes_returned, LPOVERLAPPED overlapped);
