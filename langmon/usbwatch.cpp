// The USB presence watcher: one thread per open USB port with a hidden window that
// receives USB printer interface arrivals and removals. A removal of the port's own
// printer sets SwitchedOff and marks the queue off line; an arrival of any printer
// of the family clears that again.
#include <cctype>
#include <cstring>
#include <new>

#include "langmon/langmon-private.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"
#include "platform/usb/usb-interface.h"
#include "platform/winui/dbt.h"
#include "platform/winui/message-loop.h"
#include "platform/winui/winuser.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

// Stack size handed to CreateThread for each port's watcher thread.
constexpr SIZE_T kWatcherStack = 16 * 1024;
constexpr WCHAR kWindowClass[] = u"SampleAppWindowClass";
constexpr std::size_t kPathCapacity = 260;

// Each watcher's own notification registration and copies of the last path.
struct Watcher {
  // Registered in WM_CREATE and unregistered in WM_DESTROY; null when registration failed.
  HDEVNOTIFY notification;
  WCHAR path[kPathCapacity];
  // Narrowed, upper-cased copy of path that the family and serial checks compare against, so a
  // lower-case interface path still matches "D4E7".
  char upper[kPathCapacity];
};

// Extra-bytes slot 0 holds the Watcher, set in WM_CREATE; GWLP_USERDATA holds the port, set only
// after CreateWindowExW returns, so port_of yields null during WM_CREATE.
Watcher* watcher_of(HWND hwnd) { return reinterpret_cast<Watcher*>(GetWindowLongPtrW(hwnd, 0)); }
IniPort* port_of(HWND hwnd) { return reinterpret_cast<IniPort*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

// Compares only strlen(text) bytes at the offset; callers must first make sure upper reaches that
// far.
bool field_is(const char* upper, std::size_t at, const char* text) {
  return std::strncmp(upper + at, text, std::strlen(text)) == 0;
}

// Vendor at 12-15 and product at 21-24 of the upper-cased path.
bool is_printer_family(const char* upper) {
  // 33 characters cover the vendor, the product and the 7-character serial at 26-32 that
  // on_removal compares.
  if (std::strlen(upper) < 33) return false;
  return (field_is(upper, 12, "D4E7") || field_is(upper, 12, "D5F8")) && field_is(upper, 21, "0001");
}

void remember_path(Watcher* watcher, const DEV_BROADCAST_DEVICEINTERFACE_W* record) {
  const std::size_t name_offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  // The name's unit count comes from dbcc_size minus the name offset; the copy also stops at the
  // first null and at 259 units so the terminator always fits.
  const std::size_t units =
      record->dbcc_size > name_offset ? (record->dbcc_size - name_offset) / sizeof(WCHAR) : 0;
  std::size_t length = 0;
  while (length < units && length + 1 < kPathCapacity && record->dbcc_name[length]) ++length;
  std::memcpy(watcher->path, record->dbcc_name, length * sizeof(WCHAR));
  watcher->path[length] = 0;
  narrow_low_bytes(watcher->upper, kPathCapacity, watcher->path);
  for (char* c = watcher->upper; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

void on_arrival(IniPort* port, Watcher* watcher) {
  dbg_print("<DD0099>DBT_DEVICEARRIVAL: %ws\n", watcher->path);
  if (!is_printer_family(watcher->upper)) return;
  dbg_print("<158015>printer connected!\n");
  // A fresh arrival clears the switched-off state; kPortQueryBusy is held set only while
  // mark_port_online runs.
  ResetEvent(port->switched_off);
  port->flags.fetch_or(kPortQueryBusy);
  mark_port_online(port, false);
  port->flags.fetch_and(~kPortQueryBusy);
}

void on_removal(IniPort* port, Watcher* watcher) {
  dbg_print("<DD0099>DBT_DEVICEREMOVECOMPLETE: %ws\n", watcher->path);
  if (!is_printer_family(watcher->upper)) return;
  // A port without a serial ignores every removal; otherwise only the printer whose 7 serial
  // characters at offset 26 match this port takes it off line.
  if (port->serial_number[0] == 0 || std::strncmp(watcher->upper + 26, port->serial_number, 7) != 0) return;
  dbg_print("<FF0000>printer switched-off\n");
  if (!SetEvent(port->switched_off)) dbg_error("SetEvent_SwitchedOff", 0);
  mark_port_offline(port);
}

LRESULT on_device_change(HWND hwnd, WPARAM event, LPARAM data) {
  auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  // A null broadcast header is ignored.
  if (!header) return TRUE;
  if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
    dbg_print("<FF0000>WM_DEVICECHANGE: unexpected device type %x\n", header->dbch_devicetype);
    return TRUE;
  }
  IniPort* port = port_of(hwnd);
  Watcher* watcher = watcher_of(hwnd);
  if (!port || !watcher) return TRUE;
  // The path is stored before dispatch so both handlers and their traces see this event's device.
  remember_path(watcher, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header));
  switch (event) {
    case DBT_DEVICEARRIVAL: on_arrival(port, watcher); break;
    case DBT_DEVICEREMOVECOMPLETE: on_removal(port, watcher); break;
    default: dbg_print("<FF0000>unexpected WM_DEVICECHANGE: %x\n", static_cast<unsigned>(event)); break;
  }
  return TRUE;
}

LRESULT watcher_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
      auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      auto* watcher = static_cast<Watcher*>(create->lpCreateParams);
      SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(watcher));
      watcher->notification = RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
      if (!watcher->notification) {
        dbg_error("RegisterDeviceNotification", 0);
        dbg_error("DoRegisterDeviceInterfaceToHwnd", 0);
        // Returning -1 makes CreateWindowExW fail, so the thread frees the Watcher and signals
        // ready.
        return -1;
      }
      return 0;
    }
    case WM_DESTROY: {
      Watcher* watcher = watcher_of(hwnd);
      if (watcher && watcher->notification && !UnregisterDeviceNotification(watcher->notification))
        dbg_error("UnregisterDeviceNotification", 0);
      // Ends pump_messages so the thread can release its Watcher; WM_CLOSE from stop_watcher
      // reaches here through DefWindowProcW destroying the window.
      PostQuitMessage(0);
      return TRUE;
    }
    case WM_DEVICECHANGE:
      // This event carries no interface record and is skipped.
      if (wparam == DBT_DEVNODES_CHANGED) return TRUE;
      return on_device_change(hwnd, wparam, lparam);
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

struct WatcherStart {
  IniPort* port;
  HANDLE ready;  // set once the window exists or the thread gives up
};

DWORD watcher_thread(LPVOID parameter) {
  auto* start = static_cast<WatcherStart*>(parameter);
  IniPort* port = start->port;
  dbg_print("<DD0099>PNP Spy thread started\n");
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = watcher_procedure;
  // Room for the Watcher pointer stored at offset 0.
  window_class.cbWndExtra = 8;
  window_class.lpszClassName = kWindowClass;
  // Every port's thread registers the same class name, so an existing class is not an error.
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    dbg_error("RegisterClassEx", 0);
    SetEvent(start->ready);
    return 1;
  }
  auto* watcher = new (std::nothrow) Watcher{};
  HWND window = watcher ? CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, watcher)
                        : nullptr;
  if (!window) {
    dbg_error("CreateWindowEx", 0);
    delete watcher;
    SetEvent(start->ready);
    return 1;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(port));
  // Published before ready is signalled so stop_watcher can post WM_CLOSE to it.
  port->watcher_window = window;
  SetEvent(start->ready);  // start is gone after this
  if (!orvena::winui::pump_messages()) dbg_error("GetMessage", 0);
  // Cleared once the loop ends so stop_watcher no longer posts to a window that is gone.
  port->watcher_window = nullptr;
  delete watcher;
  dbg_print("<DD0099>PNP Spy thread terminated\n");
  return 0;
}

}  // namespace

bool start_watcher(IniPort* port) {
  // start lives on this stack frame, so the wait below must finish before returning.
  WatcherStart start{port, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!start.ready) return false;
  port->watcher_thread = CreateThread(nullptr, kWatcherStack, watcher_thread, &start, 0, nullptr);
  if (port->watcher_thread) {
    // The thread reads start until it signals; a thread that died early counts too.
    const HANDLE waits[] = {start.ready, port->watcher_thread};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  }
  CloseHandle(start.ready);
  // True whenever the thread was created, even if it then failed to make its window.
  return port->watcher_thread != nullptr;
}

void stop_watcher(IniPort* port) {
  if (!port->watcher_thread) return;
  // Without a window (the thread gave up early) only the wait is needed.
  if (port->watcher_window && !PostMessageW(port->watcher_window, WM_CLOSE, 0, 0)) dbg_error("CloseWindow", 0);
  WaitForSingleObject(port->watcher_thread, INFINITE);
  CloseHandle(port->watcher_thread);
  port->watcher_thread = nullptr;
}

}  // namespace orvena::langmon
