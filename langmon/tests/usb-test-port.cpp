// A USB port monitor for the in-process table tests (InitializePrintMonitor2),
// loaded into the test itself where the spooler's built-in one is out of reach:
// ports USB001 and USB002 on the USB printer interfaces of the platform layer (the
// virtual devices of $ORVENA_USB_DIR). A port
// binds to the first present printer of the family that no other port holds;
// the device is opened on first use and closed at EndDocPort, ClosePort and after
// it vanished. A vanished or absent printer fails with ERROR_NOT_READY or
// ERROR_FILE_NOT_FOUND, as the language monitor expects of the system's port.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/usb/usb-file.h"
#include "platform/usb/usb-setupapi.h"
#include "platform/spooler/winsplp.h"

namespace {

struct UsbPort {
  std::u16string name;
  std::u16string path;  // the bound device interface
  HANDLE device = nullptr;
  HANDLE done = nullptr;  // overlapped completion
  COMMTIMEOUTS timeouts{500, 0, 10000, 0, 20000};
  bool open = false;
};

UsbPort g_ports[] = {{u"USB001"}, {u"USB002"}};
std::mutex g_lock;

bool family(const std::u16string& path) {
  auto id = parse_usb_interface_path(path);
  return id && (id->vendor == 0xD4E7 || id->vendor == 0xD5F8) && id->product == 0x0001;
}

std::vector<std::u16string> present_printers() {
  std::vector<std::u16string> paths;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr, 0x12);
  if (!set) return paths;
  SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    std::vector<std::uint64_t> buffer(size / 8 + 1);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, &size, nullptr)) paths.emplace_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

// Binds the port to a free printer of the family when it has none yet.
void bind(UsbPort& port) {
  if (!port.path.empty()) return;
  for (const auto& path : present_printers()) {
    if (!family(path)) continue;
    bool taken = std::any_of(std::begin(g_ports), std::end(g_ports), [&](const UsbPort& p) { return p.path == path; });
    if (!taken) {
      port.path = path;
      return;
    }
  }
}

void close_device(UsbPort& port) {
  if (port.device) CloseHandle(port.device);
  port.device = nullptr;
}

bool ensure_device(UsbPort& port) {
  if (port.device) return true;
  bind(port);
  if (port.path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  port.device = CreateFileW(port.path.c_str(), 0xC0000000, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port.device == INVALID_HANDLE_VALUE) port.device = nullptr;
  return port.device != nullptr;
}

// Runs one overlapped transfer with a time-out; a vanished device is closed.
BOOL transfer_once(UsbPort& port, bool write, LPBYTE buffer, DWORD size, LPDWORD done, DWORD timeout) {
  *done = 0;
  if (!ensure_device(port)) return FALSE;
  OVERLAPPED overlapped{};
  overlapped.hEvent = port.done;
  BOOL ok = write ? WriteFile(port.device, buffer, size, nullptr, &overlapped)
                  : ReadFile(port.device, buffer, size, nullptr, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(port.done, timeout) != WAIT_OBJECT_0) {
      CancelIo(port.device);
      GetOverlappedResult(port.device, &overlapped, done, TRUE);
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    ok = GetOverlappedResult(port.device, &overlapped, done, TRUE);
  } else if (ok) {
    ok = GetOverlappedResult(port.device, &overlapped, done, TRUE);
  }
  if (!ok && GetLastError() == ERROR_DEVICE_NOT_CONNECTED) {
    close_device(port);
    SetLastError(ERROR_NOT_READY);
  }
  return ok;
}

// A handle that outlived an unplug fails at once; a printer plugged in again since
// is reached with a fresh handle.
BOOL transfer(UsbPort& port, bool write, LPBYTE buffer, DWORD size, LPDWORD done, DWORD timeout) {
  const bool had_device = port.device != nullptr;
  BOOL ok = transfer_once(port, write, buffer, size, done, timeout);
  if (!ok && had_device && !port.device && *done == 0) ok = transfer_once(port, write, buffer, size, done, timeout);
  return ok;
}

BOOL enum_ports(HANDLE, LPWSTR, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  constexpr DWORD kCount = 2, kUnits = 7;
  *needed = kCount * (sizeof(PORT_INFO_1W) + kUnits * sizeof(WCHAR));
  *returned = 0;
  if (!buffer || size < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer);
  auto* strings = reinterpret_cast<WCHAR*>(buffer + kCount * sizeof(PORT_INFO_1W));
  for (DWORD i = 0; i < kCount; ++i) {
    std::memcpy(strings + kUnits * i, g_ports[i].name.c_str(), kUnits * sizeof(WCHAR));
    info[i].pName = strings + kUnits * i;
  }
  *returned = kCount;
  return TRUE;
}

BOOL open_port(HANDLE, LPWSTR name, PHANDLE handle) {
  std::lock_guard guard(g_lock);
  for (auto& port : g_ports) {
    if (port.name == name) {
      if (!port.done) port.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      port.open = true;
      *handle = &port;
      return TRUE;
    }
  }
  SetLastError(ERROR_UNKNOWN_PORT);
  return FALSE;
}

UsbPort& port_of(HANDLE handle) { return *static_cast<UsbPort*>(handle); }

BOOL start_doc(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }

BOOL write_port(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written) {
  UsbPort& port = port_of(handle);
  return transfer(port, true, buffer, size, written, port.timeouts.WriteTotalTimeoutConstant);
}

BOOL read_port(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD read) {
  UsbPort& port = port_of(handle);
  return transfer(port, false, buffer, size, read, port.timeouts.ReadTotalTimeoutConstant);
}

BOOL end_doc(HANDLE handle) {
  close_device(port_of(handle));
  return TRUE;
}

BOOL close_port(HANDLE handle) {
  std::lock_guard guard(g_lock);
  UsbPort& port = port_of(handle);
  close_device(port);
  port.open = false;
  return TRUE;
}

BOOL set_timeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts, DWORD) {
  port_of(handle).timeouts = *timeouts;
  return TRUE;
}

MONITOR2 g_table = [] {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnEnumPorts = enum_ports;
  t.pfnOpenPort = open_port;
  t.pfnStartDocPort = start_doc;
  t.pfnWritePort = write_port;
  t.pfnReadPort = read_port;
  t.pfnEndDocPort = end_doc;
  t.pfnClosePort = close_port;
  t.pfnSetPortTimeOuts = set_timeouts;
  return t;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) LPMONITOR2 InitializePrintMonitor2(PMONITORINIT, PHANDLE monitor) {
  *monitor = &g_table;
  return &g_table;
}
