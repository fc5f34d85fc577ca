// The USB device channel: the selected queue's printer found among the present USB
// printer interfaces by vendor, product and serial number, and overlapped reads and
// writes with their time-outs. One channel per process, opened for one exchange.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "manager/printer-channel.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/kernel.h"
#include "platform/spooler/winspool.h"
#include "platform/usb/usb-file.h"
#include "platform/usb/usb-setupapi.h"
#include "trace/trace.h"

namespace {

// The open device and the manual-reset event of its overlapped requests.
HANDLE channel_device = INVALID_HANDLE_VALUE;
// open_matching_device creates the event together with the device, and usb_close clears both
// together. The event is therefore valid while channel_device holds an open device.
HANDLE channel_event = nullptr;

// The queue's "SerialNumber" (7 characters), or an empty text when it could not be read.
std::string queue_serial(LPCWSTR printer_name) {
  // Eight bytes hold seven characters and a terminator. Byte 7 is zeroed after the read so the
  // text ends there. Any failure returns an empty text, which lets the match accept any card
  // printer.
  char serial[8] = {};
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(printer_name, &printer, &defaults)) {
    dbg_error("OpenPrinter", 0);
    return {};
  }
  DWORD type = 0, got = 0;
  const DWORD error =
      GetPrinterDataW(printer, u"SerialNumber", &type, reinterpret_cast<LPBYTE>(serial), sizeof serial, &got);
  ClosePrinter(printer);
  if (error != ERROR_SUCCESS) {
    dbg_print("<FF0000>GetPrinterData(SerialNumber) error %d\n", error);
    return {};
  }
  serial[7] = 0;
  dbg_print("<DD0099>printer serial number: %s\n", serial);
  return serial;
}

// A card printer's interface: vendor D4E7 or D5F8, product 0001, and the serial number
// at 26 when one is asked for.
bool interface_matches(const std::string& path, const std::string& serial) {
  // Compares the upper-cased path at fixed offsets: four vendor characters at 12, four product
  // characters at 21, and seven serial characters at 26. A path shorter than 33 characters cannot
  // hold the serial, so it never matches.
  if (path.size() < 33) return false;
  const std::string vendor = path.substr(12, 4);
  if ((vendor != "D4E7" && vendor != "D5F8") || path.substr(21, 4) != "0001") return false;
  return serial.empty() || path.compare(26, 7, serial) == 0;
}

// A device property as text, or empty (the failure traced under label).
std::string device_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, const char* label) {
  // The size passed leaves out one WCHAR of the zeroed array, so the text always keeps a
  // terminator. The value is only traced.
  WCHAR text[256] = {};
  DWORD type = 0, needed = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<PBYTE>(text),
                                         sizeof text - sizeof(WCHAR), &needed)) {
    dbg_error(label, 0);
    return {};
  }
  return utf16_to_utf8(text);
}

// Opens the first matching interface of the set; INVALID_HANDLE_VALUE when none opened.
HANDLE open_matching_device(HDEVINFO set, const std::string& serial) {
  SP_DEVICE_INTERFACE_DATA interface_data{};
  interface_data.cbSize = sizeof interface_data;
  // Enumerates present USB printer interfaces by index until enumeration fails. The first detail
  // call only asks for the needed size; a size below the fixed struct ends the whole search as a
  // failure.
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, index, &interface_data);
       ++index) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interface_data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
      dbg_error("SetupDiGetDeviceInterfaceDetail", 0);
      return INVALID_HANDLE_VALUE;
    }
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(std::calloc(1, needed));
    if (!detail) {
      dbg_print("<FF0000>calloc() failed!\n");
      return INVALID_HANDLE_VALUE;
    }
    // cbSize is the size of the fixed struct, not of the larger allocation, as the call requires.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interface_data, detail, needed, nullptr, &device)) {
      dbg_error("SetupDiGetDeviceInterfaceDetail", 0);
      std::free(detail);
      return INVALID_HANDLE_VALUE;
    }
    std::string path = utf16_to_utf8(detail->DevicePath);
    // Upper-cased so the vendor and product comparisons do not depend on the case the system
    // reports.
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dbg_print("<DD0099>interface name: \"%s\"\n", path.c_str());
    if (!interface_matches(path, serial)) {
      std::free(detail);
      continue;
    }
    dbg_print("<DD0099>driver key: \"%s\"\n",
              device_property(set, device, SPDRP_DRIVER, "SetupDiGetDeviceRegistryProperty_driverkey").c_str());
    dbg_print(
        "<DD0099>location: \"%s\"\n",
        device_property(set, device, SPDRP_LOCATION_INFORMATION, "SetupDiGetDeviceRegistryProperty_location").c_str());
    // The first matching interface is the one opened; failing to open it ends the search instead
    // of trying the next. FILE_FLAG_OVERLAPPED is what lets reads and writes time out through
    // wait_io.
    HANDLE opened = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    std::free(detail);
    if (opened == INVALID_HANDLE_VALUE) {
      dbg_error("CreateFile", 0);
      return INVALID_HANDLE_VALUE;
    }
    // A manual-reset event, initially unset, shared by every request on the channel.
    channel_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!channel_event) {
      // Without its event the channel cannot do a request: it counts as closed.
      dbg_error("CreateEvent", 0);
      CloseHandle(opened);
      return INVALID_HANDLE_VALUE;
    }
    return opened;
  }
  dbg_print("<FF0000>no devices found!\n");
  return INVALID_HANDLE_VALUE;
}

// Waits for an overlapped request: 0 done, 1 time-out, -1 error.
int wait_io(BOOL immediate, const char* label, DWORD timeout_ms) {
  // On an immediate completion the event is set here so the wait below returns at once. Any
  // failure other than ERROR_IO_PENDING returns -1 without waiting.
  if (immediate) {
    dbg_print("<808080>immediate result\n");
    SetEvent(channel_event);
  } else if (GetLastError() != ERROR_IO_PENDING) {
    dbg_error(label, 0);
    return -1;
  } else {
    dbg_print("<808080>deferred result\n");
  }
  switch (WaitForSingleObject(channel_event, timeout_ms)) {
    case WAIT_OBJECT_0: return 0;
    case WAIT_TIMEOUT: dbg_print("<FF0000>timed out\n"); return 1;
    default: dbg_error("WaitForSingleObject", 0); return -1;
  }
}

// A request that did not complete is cancelled before its buffer and OVERLAPPED go.
void cancel_pending(HANDLE device, OVERLAPPED& overlapped) {
  // CancelIo asks for the request to end, and the blocking GetOverlappedResult waits until it has.
  // The caller's stack buffer and OVERLAPPED are therefore not written after it returns.
  CancelIo(device);
  DWORD ignored = 0;
  GetOverlappedResult(device, &overlapped, &ignored, TRUE);
}

}  // namespace

HANDLE usb_open(LPCWSTR printer_name) {
  dbg_print("<b>usb_open()\n");
  // Only one device is kept: an open one is closed first, and its event with it.
  if (channel_device != INVALID_HANDLE_VALUE) {
    dbg_print("<808080>USB already opened with handle %x\n",
              static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(channel_device)));
    usb_close(channel_device);
  }
  const std::string serial = queue_serial(printer_name);
  HDEVINFO set =
      SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // Both INVALID_HANDLE_VALUE and null count as failure.
  if (set == INVALID_HANDLE_VALUE || !set) {
    dbg_error("SetupDiGetClassDevs", 0);
    dbg_print("<FF0000><i>usb_open() returns handle %x\n", 0xFFFFFFFFu);
    return INVALID_HANDLE_VALUE;
  }
  channel_device = open_matching_device(set, serial);
  // The set is destroyed whether or not a device opened; the opened handle does not depend on it.
  if (!SetupDiDestroyDeviceInfoList(set)) dbg_error("SetupDiDestroyDeviceInfoList", 0);
  dbg_print("%s<i>usb_open() returns handle %x\n", channel_device == INVALID_HANDLE_VALUE ? "<FF0000>" : "<158015>",
            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(channel_device)));
  return channel_device;
}

// Returns wait_io's 0, 1 or -1. On a time-out the write is cancelled before the stack OVERLAPPED
// goes out of scope. written stays 0 unless the request completed.
int usb_write(HANDLE device, const BYTE* bytes, DWORD count, DWORD* written, DWORD timeout_ms) {
  dbg_print("<b>usb_write()\n");
  *written = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = channel_event;
  int result = wait_io(WriteFile(device, bytes, count, nullptr, &overlapped), "usb_write", timeout_ms);
  if (result == 0) {
    if (GetOverlappedResult(device, &overlapped, written, FALSE)) {
      dbg_dump(bytes, count, "sent %d bytes, written %d bytes: ", count, *written);
      dbg_print("<158015><i>usb_write() returns 0\n");
      return 0;
    }
    dbg_error("GetOverlappedResult", 0);
    result = -1;
  } else if (result == 1) {
    cancel_pending(device, overlapped);
  }
  dbg_print("<FF0000><i>usb_write() returns %d\n", result);
  return result;
}

int usb_read(HANDLE device, BYTE* reply, DWORD count, DWORD* read, DWORD timeout_ms) {
  dbg_print("<b>usb_read()\n");
  *read = 0;
  // Reads into a local buffer of kUsbReplySize bytes, with count capped at that size, and copies
  // into reply only on success.
  BYTE buffer[kUsbReplySize] = {};
  if (count > kUsbReplySize) count = kUsbReplySize;
  OVERLAPPED overlapped{};
  overlapped.hEvent = channel_event;
  int result = wait_io(ReadFile(device, buffer, count, nullptr, &overlapped), "usb_read", timeout_ms);
  if (result == 0) {
    if (GetOverlappedResult(device, &overlapped, read, FALSE)) {
      dbg_dump(buffer, *read, "read %d bytes: ", *read);
      dbg_print("<158015><i>usb_read() returns 0\n");
      std::memcpy(reply, buffer, kUsbReplySize);
      return 0;
    }
    dbg_error("GetOverlappedResult", 0);
    result = -1;
  } else if (result == 1) {
    cancel_pending(device, overlapped);
  }
  dbg_print("<FF0000><i>usb_read() returns %d\n", result);
  return result;
}

BOOL usb_close(HANDLE device) {
  dbg_print("<b>usb_close()\n");
  // Refuses any handle other than the channel's open device, changing nothing and returning FALSE;
  // a handle left over from before a reopen is refused the same way.
  if (device == INVALID_HANDLE_VALUE || device != channel_device) {
    dbg_print("<FF0000>USB already closed!\n");
    dbg_print("<FF0000><i>usb_close() returns FALSE\n");
    return FALSE;
  }
  BOOL closed = TRUE;
  if (!CloseHandle(device)) {
    dbg_error("CloseHandle_usb", 0);
    closed = FALSE;
  }
  if (!CloseHandle(channel_event)) {
    dbg_error("CloseHandle_overlapped", 0);
    closed = FALSE;
  }
  // Both handles are gone either way: the channel is closed.
  channel_device = INVALID_HANDLE_VALUE;
  channel_event = nullptr;
  dbg_print(closed ? "<158015><i>usb_close() returns TRUE\n" : "<FF0000><i>usb_close() returns FALSE\n");
  return closed;
}
