// The manager's direct line to its printers: the card printer queues with their state,
// the status query under its watchdog, the USB device channel that bypasses the spooler
// and the command exchange every page uses.
#pragma once

#include <cstdint>

#include "platform/base/win32-types.h"
#include "platform/kernel/threads.h"

// One card printer queue; a list ends with an entry whose printer name is empty.
struct PRINTER_ENTRY {
  std::int32_t state;       // kPrinterOffline ... kPrinterUnreadable
  std::int32_t led_status;  // the printer's "Status" value; kStatusUnknown when not read
  WCHAR printer_name[64];
  WCHAR port_name[64];
  char serial[8];  // "SerialNumber" as read: 7 characters and a NUL, "FFFFFFF" when unknown
};

constexpr int kPrinterOffline = 0;
constexpr int kPrinterBusy = 1;
constexpr int kPrinterReady = 2;
constexpr int kPrinterUnreadable = 3;
constexpr int kStatusUnknown = 1000;
constexpr int kMaxCardPrinters = 9;
constexpr DWORD kUsbReplySize = 128;

// The card printer queues (at most kMaxCardPrinters) with their state, in *list (freed
// by the caller with free()); the count, 0 (and no list) when there is none.
int enum_card_printers(PRINTER_ENTRY** list);

// The queue's state; *status gets its "Status" value (kStatusUnknown when not read) and
// serial (8 bytes, may be nullptr) its "SerialNumber". A query that hangs for 6 s starts
// a fresh manager through WatchDog.
int get_printer_state(LPCWSTR printer_name, int* status, char* serial);

// Taken around each status query, so that the enumeration and the status page never
// query at once.
LPCRITICAL_SECTION status_query_lock();

// The watchdog timer's callback: starts a new manager process, which ends this one.
void WatchDog(PVOID parameter, BOOLEAN timer_fired);

// The USB device of the queue's printer (its serial number matched), or
// INVALID_HANDLE_VALUE. One channel per process: a channel still open is closed first.
HANDLE usb_open(LPCWSTR printer_name);
// 0 done, 1 time-out, -1 error.
int usb_write(HANDLE device, const BYTE* bytes, DWORD count, DWORD* written, DWORD timeout_ms);
// Reads up to count (at most kUsbReplySize) bytes; the whole zero-filled 128-byte buffer
// goes to reply. 0 done, 1 time-out, -1 error.
int usb_read(HANDLE device, BYTE* reply, DWORD count, DWORD* read, DWORD timeout_ms);
BOOL usb_close(HANDLE device);

// Makes exchanges with the printer one at a time: taken by Fendrano and by the
// firmware transfer around their use of the USB channel.
LPCRITICAL_SECTION exchange_lock();

// Sends a NUL-terminated card command to the selected printer over USB, with a reply
// request when reply is given (kUsbReplySize bytes, *count the bytes read). 1 when the
// command went out (and a reply came back), else 0.
int Fendrano(const char* command, BYTE* reply, DWORD* count);
