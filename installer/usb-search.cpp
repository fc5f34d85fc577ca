// The USB search worker and its Waiter: a hidden window registered for device
// interface notifications that ends when a card printer's interface arrives.
#include "installer/usb-search.h"

#include <cctype>
#include <cstddef>

#include "installer/install.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"
#include "platform/winui/dbt.h"
#include "platform/winui/message-loop.h"
#include "platform/winui/winuser.h"
#include "trace/trace.h"

namespace kastelin {

namespace {

// The class may already be registered by an earlier search; Waiter accepts that.
constexpr const WCHAR* kWindowClass = u"OrvenaInstallerWindowClass";

// Lives on the stack of wait_for_switch_on. Waiter writes window before it sets ready, so the
// window can be read after the wait.
struct WaiterStart {
  HANDLE ready;  // set once the window exists or the thread gives up
  HWND window = nullptr;
};

void on_arrival(HWND hwnd, const DEV_BROADCAST_DEVICEINTERFACE_W* record) {
  const std::size_t name_offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  // The name's length in characters comes from the record size past the name's offset, capped by
  // the string's own length: a record 20 bytes longer than the offset gives at most 10 characters.
  const std::size_t chars = record->dbcc_size > name_offset ? (record->dbcc_size - name_offset) / sizeof(WCHAR) : 0;
  std::u16string path(record->dbcc_name, std::min(chars, wide_length(record->dbcc_name)));
  dbg_print("WM_DEVICECHANGE(wParam DBT_DEVICEARRIVAL): %ws\n", path.c_str());
  UsbInstallState& state = usb_state();
  // Any arriving interface's path is stored, printer or not; a later arrival overwrites it.
  wide_copy(state.device_path, std::size(state.device_path), path.c_str());
  std::string upper = narrow_low_bytes(path);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The match is made on the upper-cased narrow bytes of the path.
  if (!is_card_printer_interface(upper)) return;
  dbg_print("<158015>printer connected!\n");
  state.found = true;
  // Destroying the window posts the quit message in WM_DESTROY, which ends Waiter's message pump.
  DestroyWindow(hwnd);
}

// The window's only work: register for device notifications on creation, end the message loop on
// destruction, and pass arrivals to on_arrival.
LRESULT waiter_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      dbg_print("<808080>WM_CREATE\n");
      DEV_BROADCAST_DEVICEINTERFACE_W filter{};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
      HDEVNOTIFY notification =
          RegisterDeviceNotificationW(hwnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
      if (!notification) {
        dbg_error("RegisterDeviceNotification", 0);
        dbg_error("DoRegisterDeviceInterfaceToHwnd", 0);
        // Returning -1 from WM_CREATE makes CreateWindowExW fail, which Waiter reports.
        return -1;
      }
      // The notification handle is kept on the window so WM_DESTROY can unregister it.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(notification));
      dbg_print("<808080>RegisterDeviceNotification() returns %x\n",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(notification)));
      return 0;
    }
    case WM_DESTROY: {
      dbg_print("<808080>WM_DESTROY\n");
      auto notification = reinterpret_cast<HDEVNOTIFY>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (notification && !UnregisterDeviceNotification(notification)) dbg_error("UnregisterDeviceNotification", 0);
      dbg_print("<158015>PostQuitMessage()\n");
      PostQuitMessage(0);
      return 0;
    }
    case WM_DEVICECHANGE: {
      // This event carries no broadcast record, so it is handled before lparam is read as a
      // header.
      if (wparam == DBT_DEVNODES_CHANGED) {
        dbg_print("<808080>WM_DEVICECHANGE: wParam DBT_DEVNODES_CHANGED\n");
        return TRUE;
      }
      auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
      if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        dbg_print("<FF0000>WM_DEVICECHANGE(wParam %x): unexpected device type\n", static_cast<unsigned>(wparam));
        return TRUE;
      }
      auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
      if (wparam == DBT_DEVICEARRIVAL)
        on_arrival(hwnd, record);
      else if (wparam == DBT_DEVICEREMOVECOMPLETE)
        dbg_print("WM_DEVICECHANGE(wParam DBT_DEVICEREMOVECOMPLETE): %ws\n", record->dbcc_name);
      else
        dbg_print("<FF0000>unexpected WM_DEVICECHANGE: wParam %x\n", static_cast<unsigned>(wparam));
      return TRUE;
    }
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Every exit path sets ready, so wait_for_switch_on's first wait always ends.
DWORD Waiter(LPVOID parameter) {
  auto* start = static_cast<WaiterStart*>(parameter);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = waiter_procedure;
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    dbg_error("RegisterClassEx", 0);
    SetEvent(start->ready);
    return 1;
  }
  HWND window = CreateWindowExW(0, kWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!window) {
    dbg_error("CreateWindowEx", 0);
    SetEvent(start->ready);
    return 1;
  }
  dbg_print("<808080>Waiter(): window created with handle %x\n",
            static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(window)));
  start->window = window;
  SetEvent(start->ready);  // start is not touched after this
  // Runs until WM_QUIT, posted from WM_DESTROY.
  if (!orvena::winui::pump_messages()) dbg_error("GetMessage", 0);
  return 0;
}

// Starts the Waiter and waits for it to end or for the time to pass. A Waiter still
// waiting is closed and joined, so that no thread writes the found flag while the
// installation reads it.
void wait_for_switch_on(DWORD wait_ms) {
  // A manual-reset event, unset at creation.
  WaiterStart start{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!start.ready) {
    dbg_error("CreateEvent", 0);
    return;
  }
  HANDLE thread = CreateThread(nullptr, 0, Waiter, &start, 0, nullptr);
  if (!thread) {
    dbg_error("CreateThread", 0);
    CloseHandle(start.ready);
    return;
  }
  const HANDLE waits[] = {start.ready, thread};
  // Returns when the window is ready or the thread has already ended.
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  // Null when Waiter failed before creating the window.
  HWND window = start.window;
  CloseHandle(start.ready);
  // The time limit counts only from the moment the window exists.
  if (WaitForSingleObject(thread, wait_ms) == WAIT_TIMEOUT) {
    if (!usb_state().found) dbg_print("<FF0000>...timed-out\n");
    // WM_CLOSE reaches the default procedure, which destroys the window; WM_DESTROY then ends the
    // pump, so the join below returns.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread, INFINITE);
  } else if (!usb_state().found) {
    dbg_print("<FF0000>...timed-out\n");
  }
  CloseHandle(thread);
}

}  // namespace

// In a path such as "\\?\USB#VID_D4E7&PID_0001#...", characters 12-15 are the vendor and 21-24 the
// product; shorter paths are refused.
bool is_card_printer_interface(const std::string& upper_path) {
  if (upper_path.size() < 25) return false;
  const std::string vendor = upper_path.substr(12, 4);
  return (vendor == "D4E7" || vendor == "D5F8") && upper_path.substr(21, 4) == "0001";
}

void UsbSearchThread::run() {
  status_.text.clear();
  notify_all(kNotifyStatus, &status_);
  // A printer found by an earlier run is neither waited for again nor reinstalled.
  if (!usb_state().found) {
    dbg_print("<158015>Waiting for the printer switch-on...\n");
    wait_for_switch_on(wait_ms_);
    // Installation is attempted after the wait, whether or not a printer was seen.
    USB_printer_install();
  }
  // Read only after the Waiter thread has been joined, so no thread still writes the flag.
  printer_found_ = usb_state().found;
  notify_all(kNotifyFinished, nullptr);
}

}  // namespace kastelin
