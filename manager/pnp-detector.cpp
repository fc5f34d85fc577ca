// The USB arrival detector: a hidden window registered for USB printer interface
// notifications. A card printer of the family that arrives not ready gets a status
// pop-up, and a poller when its condition needs the user.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "manager/popups.h"
#include "manager/printer-channel.h"
#include "manager/spooler-thread.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/sync.h"
#include "platform/usb/usb-interface.h"
#include "platform/winui/dbt.h"
#include "platform/winui/message-loop.h"
#include "platform/winui/winuser.h"
#include "trace/trace.h"

namespace {

constexpr WCHAR kWindowClass[] = u"SampleAppWindowClass";
constexpr std::size_t kPathCapacity = 260;  // the path is handled up to 259 characters

// State one detector window shares with its procedure: the watcher that receives the pop-ups, and
// the notification handle that WM_DESTROY unregisters. It lives on PNP_detector's stack for as
// long as the message loop runs.
struct Detector {
  SpoolerThread* watcher;
  HDEVNOTIFY notification;
};

// Reads back the Detector pointer that WM_CREATE stored in the window's extra bytes; before
// WM_CREATE it is null.
Detector* detector_of(HWND hwnd) { return reinterpret_cast<Detector*>(GetWindowLongPtrW(hwnd, 0)); }

// True when upper holds text starting at offset at; the caller must make sure the string reaches
// that far.
bool field_is(const char* upper, std::size_t at, const char* text) {
  return std::strncmp(upper + at, text, std::strlen(text)) == 0;
}

// Status values the user is told of once, without following them.
bool told_once(int status) {
  // For these values no LED poller is started; the pop-up alone is shown.
  return status == 1 || status == 6 || status == 7 || status == 8 || status == 10 || status == 11;
}

void on_arrival(Detector* detector, const DEV_BROADCAST_DEVICEINTERFACE_W* record) {
  WCHAR path[kPathCapacity];
  const std::size_t name_offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  // The name's length in characters is bounded by the record's own size. With dbcc_size 40 bytes
  // past the name's offset, at most 20 characters are read, and never more than 259, so the NUL
  // always fits.
  const std::size_t units = record->dbcc_size > name_offset ? (record->dbcc_size - name_offset) / sizeof(WCHAR) : 0;
  std::size_t length = 0;
  while (length < units && length + 1 < kPathCapacity && record->dbcc_name[length]) ++length;
  std::memcpy(path, record->dbcc_name, length * sizeof(WCHAR));
  path[length] = 0;
  dbg_print("DBT_DEVICEARRIVAL: %ws\n", path);
  char upper[kPathCapacity];
  narrow_low_bytes(upper, kPathCapacity, path);
  for (char* c = upper; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  // At least 33 characters guarantee that every field read below lies inside the string, up to the
  // serial ending at offset 32.
  if (std::strlen(upper) < 33) return;
  // Only paths with one of two values at offset 12 and a fixed value at offset 21 go on. The
  // comparison runs on the upper-cased copy, so case in the path does not matter.
  if (!(field_is(upper, 12, "D4E7") || field_is(upper, 12, "D5F8")) || !field_is(upper, 21, "0001")) return;
  char serial[8] = {};
  // The seven characters from offset 26 are matched against each queue's stored serial; the zeroed
  // eighth byte ends the string.
  std::memcpy(serial, upper + 26, 7);

  PRINTER_ENTRY* list = nullptr;
  const int count = enum_card_printers(&list);
  const PRINTER_ENTRY* found = nullptr;
  for (int i = 0; i < count && !found; ++i)
    if (std::strncmp(list[i].serial, serial, 7) == 0) found = &list[i];
  if (found) {
    dbg_print("<158015>Orvena printer connected: serial %s, name %ws, led %d\n", serial, found->printer_name,
              found->led_status);
    if (found->led_status != 0) {
      WCHAR watched[128];
      detector->watcher->watched_printer(watched);
      // Addressed to the watched printer when there is one, else to the queue that arrived. As a
      // kJobEnd record with a nonzero error, it is the kind set_popup shows as a status pop-up.
      JobRecord status = new_job_record(kJobEnd, watched[0] ? watched : found->printer_name);
      status->error = static_cast<std::uint32_t>(found->led_status);
      // A poller that fails to start is only logged; the pop-up is still sent.
      if (!told_once(found->led_status) && !start_led_poller(detector->watcher, status->printer))
        dbg_error("CreateThread_led_poller", 0);
      detector->watcher->send_popup(status);
    }
  }
  // enum_card_printers leaves list null when it finds no queue, and free on null does nothing.
  std::free(list);
}

void on_removal(const DEV_BROADCAST_DEVICEINTERFACE_W* record) {
  const std::size_t name_offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  const std::size_t units = record->dbcc_size > name_offset ? (record->dbcc_size - name_offset) / sizeof(WCHAR) : 0;
  std::size_t length = 0;
  while (length < units && length + 1 < kPathCapacity && record->dbcc_name[length]) ++length;
  // Removal is only logged to standard output, flushed at once; it changes no state.
  std::printf("DBT_DEVICEREMOVECOMPLETE: %s\n", utf16_to_utf8(std::u16string_view(record->dbcc_name, length)).c_str());
  std::fflush(stdout);
}

LRESULT detector_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      dbg_print("<158015>started PNP_detector thread...\n");
      auto* detector = static_cast<Detector*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
      // Stored at index 0 of the extra bytes that cbWndExtra reserves, so later messages can reach
      // the detector through detector_of.
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(detector));
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
      detector->notification = RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
      if (!detector->notification) {
        dbg_error("RegisterDeviceNotification", 0);
        dbg_error("DoRegisterDeviceInterfaceToHwnd", 0);
        // Returning -1 from WM_CREATE makes CreateWindowExW fail, so PNP_detector reports it and
        // exits.
        return -1;
      }
      return 0;
    }
    case WM_DESTROY: {
      dbg_print("<808080><i>WM_DESTROY\n");
      Detector* detector = detector_of(hwnd);
      if (detector && detector->notification && !UnregisterDeviceNotification(detector->notification))
        dbg_error("UnregisterDeviceNotification", 0);
      // Posts WM_QUIT so the message loop in PNP_detector ends and its cleanup runs.
      PostQuitMessage(0);
      return 0;
    }
    case WM_DEVICECHANGE: {
      // DBT_DEVNODES_CHANGED carries no record, so it is answered before lparam is read as one.
      if (wparam == DBT_DEVNODES_CHANGED) return TRUE;
      auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
      if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        dbg_print("<FF0000>WM_DEVICECHANGE: unexpected device type\n");
        return TRUE;
      }
      const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
      if (wparam == DBT_DEVICEARRIVAL)
        on_arrival(detector_of(hwnd), record);
      else if (wparam == DBT_DEVICEREMOVECOMPLETE)
        on_removal(record);
      else
        dbg_print("<FF0000>unexpected WM_DEVICECHANGE: %x\n", static_cast<unsigned>(wparam));
      return TRUE;
    }
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

DWORD WINAPI PNP_detector(LPVOID parameter) {
  auto* watcher = static_cast<SpoolerThread*>(parameter);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = detector_procedure;
  window_class.cbWndExtra = sizeof(LONG_PTR);
  window_class.lpszClassName = kWindowClass;
  // An existing class is accepted, so a later start of the detector thread reuses the
  // registration.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    dbg_error("RegisterClassEx", 0);
    return 1;
  }
  Detector detector{watcher, nullptr};
  // The detector's address travels as the creation parameter and reaches WM_CREATE as
  // lpCreateParams.
  HWND window = CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &detector);
  if (!window) {
    dbg_error("CreateWindowEx", 0);
    return 1;
  }
  // Makes the window known to the watcher before the stop event is checked below.
  watcher->set_detector_window(window);
  // A stop that came before the window was known closes it now.
  if (WaitForSingleObject(watcher->stop_event(), 0) == WAIT_OBJECT_0) PostMessageW(window, WM_CLOSE, 0, 0);
  if (!orvena::winui::pump_messages()) dbg_error("GetMessage", 0);
  // Cleared before the window is destroyed, so the watcher no longer holds its handle.
  watcher->set_detector_window(nullptr);
  // WM_CLOSE normally destroys the window already through DefWindowProcW; it is destroyed here
  // only when the loop ended some other way.
  if (IsWindow(window)) DestroyWindow(window);
  dbg_print("<FF0000>PNP detector thread exits...\n");
  return 0;
}
