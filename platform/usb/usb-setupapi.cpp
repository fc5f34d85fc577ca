// SetupAPI-shaped enumeration of the present USB printer interfaces: device
// information sets as snapshots, interface data, interface paths and two properties.
#include "platform/base/wide-string.h"
#include "platform/usb/usb-setupapi.h"
#include "platform/usb/usb-private.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace orvena::usb {
namespace {

// The setup class of the usbprint device nodes, for their driver key.
constexpr const char* usb_setup_class = "{36fc9e60-c465-11cf-8056-444553540000}";
constexpr DWORD registry_string_type = 1;  // REG_SZ

// A snapshot: the listing is taken once when the handle is made, and later arrivals or removals
// don't change it.
struct DeviceSet {
  std::vector<Device> devices;
};

// Handles are counter values cast to pointers, not addresses. next grows by 4 for each set and
// doesn't go back, so a destroyed handle stays invalid instead of naming a later set.
struct SetTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<DeviceSet>> sets;
  std::uintptr_t next = 0x5E70;
};

SetTable& set_table() {
  static auto* table = new SetTable;  // never destroyed: sets may be freed during static teardown
  return *table;
}

// Returns a shared copy, so the set outlives a concurrent SetupDiDestroyDeviceInfoList until the
// caller's work is done.
std::shared_ptr<DeviceSet> find_set(HDEVINFO handle) {
  auto& table = set_table();
  std::lock_guard lock(table.mutex);
  auto it = table.sets.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == table.sets.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

// The set member an interface or device record points at (Reserved holds index + 1).
const Device* member(const DeviceSet& set, ULONG_PTR reserved) {
  // Zero marks a record that no call here has filled. With two devices, a Reserved of 3 is also
  // rejected.
  if (reserved == 0 || reserved > set.devices.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set.devices[reserved - 1];
}

// DevInst gets the same index + 1 as Reserved, and ClassGuid gets the printer interface GUID, so
// the record can be passed back to the calls that read Reserved.
void fill_device_record(PSP_DEVINFO_DATA record, ULONG_PTR reserved) {
  record->ClassGuid = GUID_DEVINTERFACE_USBPRINT;
  record->DevInst = static_cast<DWORD>(reserved);
  record->Reserved = reserved;
}

}  // namespace
}  // namespace orvena::usb

HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, LPCWSTR, HWND, DWORD flags) {
  using namespace orvena::usb;
  return orvena::kernel::no_throw(HDEVINFO(INVALID_HANDLE_VALUE), [&]() -> HDEVINFO {
    auto set = std::make_shared<DeviceSet>();
    // Only an interface listing of all classes, or of the printer interface class, gets devices;
    // any other valid request still makes a handle, to an empty set.
    bool printers = (flags & DIGCF_DEVICEINTERFACE) &&
                    ((flags & DIGCF_ALLCLASSES) || (class_guid && *class_guid == GUID_DEVINTERFACE_USBPRINT));
    if (!(flags & DIGCF_ALLCLASSES) && !class_guid) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    // Lists through a freshly selected backend outside the table lock, so a slow scan doesn't hold
    // up handle lookups on other threads.
    if (printers) set->devices = select_backend()->list_devices();
    auto& table = set_table();
    std::lock_guard lock(table.mutex);
    std::uintptr_t id = table.next;
    table.next += 4;
    table.sets.emplace(id, std::move(set));
    return reinterpret_cast<HDEVINFO>(id);
  });
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO handle) {
  auto& table = orvena::usb::set_table();
  std::lock_guard lock(table.mutex);
  // Dropping the table's reference frees the set only after the calls still holding a copy from
  // find_set have finished.
  if (!table.sets.erase(reinterpret_cast<std::uintptr_t>(handle))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO handle, PSP_DEVINFO_DATA device, const GUID* interface_class,
                                 DWORD member_index, PSP_DEVICE_INTERFACE_DATA interface_data) {
  auto set = orvena::usb::find_set(handle);
  if (!set) return FALSE;
  if (!interface_class || !interface_data || interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With a device record, only that device's interfaces count: each device has one.
  std::size_t index = member_index;
  // member_index 0 maps to the device's own slot, and any other index maps to one past the end.
  // For example, Reserved 2 with index 0 gives slot 1, while index 1 gives ERROR_NO_MORE_ITEMS.
  if (device) {
    if (!orvena::usb::member(*set, device->Reserved)) return FALSE;
    index = member_index == 0 ? device->Reserved - 1 : set->devices.size();
  }
  // A class other than the printer interface has no members, whatever the set holds.
  if (!(*interface_class == GUID_DEVINTERFACE_USBPRINT) || index >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  interface_data->InterfaceClassGuid = GUID_DEVINTERFACE_USBPRINT;
  interface_data->Flags = SPINT_ACTIVE;
  // Stores slot + 1, so that member can still recognise a zero Reserved as unfilled.
  interface_data->Reserved = index + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interface_data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detail_size,
                                      PDWORD required_size, PSP_DEVINFO_DATA device) {
  using namespace orvena::usb;
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    auto set = find_set(handle);
    if (!set) return FALSE;
    if (!interface_data || interface_data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) ||
        (device && device->cbSize != sizeof(SP_DEVINFO_DATA))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const Device* found = member(*set, interface_data->Reserved);
    if (!found) return FALSE;
    // A buffer must say which layout it expects; no buffer goes with size 0.
    if ((detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) || (!detail && detail_size)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Filled before the size check, so the first, bufferless call of the two-call protocol already
    // returns the device record.
    if (device) fill_device_record(device, interface_data->Reserved);
    constexpr std::size_t path_offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
    auto path_bytes = static_cast<DWORD>((found->path.size() + 1) * sizeof(WCHAR));
    // The size is the header bytes up to DevicePath plus the path and its terminator: a 70-unit
    // path needs that offset plus 71 × sizeof(WCHAR) bytes.
    auto required = static_cast<DWORD>(path_offset + path_bytes);
    if (required_size) *required_size = required;
    if (!detail || detail_size < required) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // Writes past the one-element DevicePath into the rest of the caller's buffer, whose size was
    // checked above.
    std::memcpy(reinterpret_cast<BYTE*>(detail) + path_offset, found->path.c_str(), path_bytes);
    return TRUE;
  });
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO handle, PSP_DEVINFO_DATA device, DWORD property,
                                       PDWORD value_type, PBYTE buffer, DWORD buffer_size, PDWORD required_size) {
  using namespace orvena::usb;
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    auto set = find_set(handle);
    if (!set) return FALSE;
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const Device* found = member(*set, device->Reserved);
    if (!found) return FALSE;
    std::string text;
    if (property == SPDRP_DRIVER) {
      char key[64];
      // The key is the setup class, a backslash and the zero-padded slot: Reserved 1 gives
      // "...\0000" and Reserved 12 gives "...\0011". The slot follows the snapshot's sorted order,
      // so a device's key can differ between sets.
      std::snprintf(key, sizeof key, "%s\\%04u", usb_setup_class, static_cast<unsigned>(device->Reserved - 1));
      text = key;
    } else if (property == SPDRP_LOCATION_INFORMATION) {
      text = found->location;
    } else {
      // Any other property code fails before any output is written.
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    std::u16string value = utf8_to_utf16(text);
    // The type and the required size are reported even when the buffer then proves too small.
    if (value_type) *value_type = registry_string_type;
    // Counted in bytes with the terminator: a location of "1-1.2" gives 6 × sizeof(WCHAR).
    auto size = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
    if (required_size) *required_size = size;
    if (!buffer || buffer_size < size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, value.c_str(), size);
    return TRUE;
  });
}
