// Device notifications for windows: each registration runs a USB watch whose changes
// reach the window as sent WM_DEVICECHANGE messages carrying a
// DEV_BROADCAST_DEVICEINTERFACE_W with the interface path.
#include "platform/usb/usb-watch.h"
#include "platform/winui/dbt.h"
#include "platform/winui/winui-private.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace orvena::winui {
namespace {

struct Registration {
  std::unique_ptr<UsbWatch> watch;  // none when the filter's class never changes here
};

struct RegistrationTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, Registration> registrations;
  std::uintptr_t next = 0xDE70;
};

RegistrationTable& registration_table() {
  static auto* table = new RegistrationTable;  // never destroyed: watches may outlive static teardown
  return *table;
}

// The broadcast record for one interface path, as long as its dbcc_size says.
std::vector<std::byte> interface_broadcast(const std::u16string& path) {
  std::size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(WCHAR);
  std::vector<std::byte> record(std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)));
  auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
  broadcast->dbcc_size = static_cast<DWORD>(size);
  broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  broadcast->dbcc_classguid = GUID_DEVINTERFACE_USBPRINT;
  std::memcpy(broadcast->dbcc_name, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return record;
}

}  // namespace
}  // namespace orvena::winui

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  using namespace orvena::winui;
  return orvena::kernel::no_throw(HDEVNOTIFY{}, [&]() -> HDEVNOTIFY {
    if (flags & ~DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) {
      SetLastError((flags & DEVICE_NOTIFY_SERVICE_HANDLE) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_FLAGS);
      return nullptr;
    }
    auto hwnd = static_cast<HWND>(recipient);
    if (!find_window(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    const auto* wanted = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
    Registration registration;
    // Only USB printer interfaces come and go here; other classes get a quiet registration.
    if ((flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) || wanted->dbcc_classguid == GUID_DEVINTERFACE_USBPRINT) {
      registration.watch = usb_watch_start([hwnd](UsbChange change, const std::u16string& path) {
        WPARAM event = change == UsbChange::arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
        try {
          send_notify_message(hwnd, WM_DEVICECHANGE, event, interface_broadcast(path));
        } catch (const std::bad_alloc&) {
          // Out of memory: this one notification is lost, as a full queue loses it on Windows.
        }
      });
      if (!registration.watch) return nullptr;
    }
    auto& table = registration_table();
    std::lock_guard lock(table.mutex);
    std::uintptr_t id = table.next;
    table.next += 4;
    table.registrations.emplace(id, std::move(registration));
    return reinterpret_cast<HDEVNOTIFY>(id);
  });
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  using namespace orvena::winui;
  Registration ended;
  {
    auto& table = registration_table();
    std::lock_guard lock(table.mutex);
    auto it = table.registrations.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.registrations.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    ended = std::move(it->second);
    table.registrations.erase(it);
  }
  return TRUE;  // the watch stops here, outside the table lock
}
