// The built-in USB port monitor ("USB Monitor"): ports "USB001" to "USB049" on the
// USB printer interfaces of the card printer family. A port is bound to a present
// printer the first time it is opened (the first one no other port holds) and the
// binding is kept in the registry under the monitor's "Ports" key, so a port finds
// its printer again after a restart. The device file is opened at the start of a
// document and reopened after an unplug; reads and writes honour the time-outs set
// with SetPortTimeOuts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/win32-access.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/spooler-private.h"
#include "platform/usb/usb-file.h"
#include "platform/usb/usb-setupapi.h"

namespace orvena::spoold {

namespace {

constexpr char16_t kPortsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports";
constexpr char16_t kDevicePathValue[] = u"Device Path";
// The installer picks the lowest free number from 1 to 49 for a new USB queue.
constexpr int kPortCount = 49;

struct UsbPort {
  std::u16string name;  // upper case, as listed
  std::u16string device_path;
  // Reads and writes may come on different threads (a status query beside a job):
  // each kind has its own completion event, and the lock guards the rest.
  HANDLE read_event = nullptr;
  HANDLE write_event = nullptr;
  std::mutex lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  // Handles of an unplugged device, closed with the port: another thread's
  // request may still be using one.
  std::vector<HANDLE> retired;
  COMMTIMEOUTS timeouts{};
  // Between StartDocPort and EndDocPort: a device that went away then stays gone for
  // the rest of the document, whatever comes back meanwhile.
  bool in_document = false;
};

// Serialises binding decisions: two ports opened at once never take one printer.
std::mutex g_bind_lock;

std::u16string port_name(int number) {
  char text[16];  // room for any int, so the compiler can see nothing is cut
  std::snprintf(text, sizeof text, "USB%03d", number);
  return spooler::to_utf16(text);
}

std::u16string upper16(std::u16string text) {
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

bool is_usb_port_name(const std::u16string& name) {
  std::u16string wanted = upper16(name);
  for (int i = 1; i <= kPortCount; ++i)
    if (wanted == port_name(i)) return true;
  return false;
}

bool is_card_printer(const std::u16string& path) {
  auto id = parse_usb_interface_path(path);
  return id && (id->vendor == 0xD4E7 || id->vendor == 0xD5F8) && id->product == 0x0001;
}

// Paths of the present card printer interfaces, in enumeration order.
std::vector<std::u16string> present_printers() {
  std::vector<std::u16string> paths;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_USBPRINT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (!set || set == INVALID_HANDLE_VALUE) return paths;
  SP_DEVICE_INTERFACE_DATA data{sizeof(SP_DEVICE_INTERFACE_DATA), {}, 0, 0};
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USBPRINT, i, &data); ++i) {
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<std::byte> buffer(needed);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr)) continue;
    std::u16string path(detail->DevicePath);
    if (is_card_printer(path)) paths.push_back(std::move(path));
  }
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

// The "Device Path" each port holds in the registry; empty when unbound.
std::u16string read_binding(HKEY ports, const std::u16string& port) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(ports, port.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  DWORD type = 0, size = 0;
  std::u16string path;
  if (RegQueryValueExW(key, kDevicePathValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size >= sizeof(WCHAR)) {
    std::vector<WCHAR> text(size / sizeof(WCHAR) + 1, 0);
    if (RegQueryValueExW(key, kDevicePathValue, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) ==
        ERROR_SUCCESS)
      path = text.data();
  }
  RegCloseKey(key);
  return path;
}

LONG write_binding(HKEY ports, const std::u16string& port, const std::u16string& path) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(ports, port.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, kDevicePathValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                      static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return rc;
}

// The port's printer: its kept binding, or the first present printer no port holds,
// which then becomes its binding. Empty when there is none to take.
std::u16string bind_port(const std::u16string& port) {
  std::lock_guard guard(g_bind_lock);
  HKEY ports = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPortsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &ports, nullptr) != ERROR_SUCCESS)
    return {};
  std::u16string path = read_binding(ports, port);
  if (path.empty()) {
    std::vector<std::u16string> taken;
    for (int i = 1; i <= kPortCount; ++i)
      if (port_name(i) != port) taken.push_back(upper16(read_binding(ports, port_name(i))));
    for (const auto& candidate : present_printers()) {
      if (std::find(taken.begin(), taken.end(), upper16(candidate)) != taken.end()) continue;
      LONG rc = write_binding(ports, port, candidate);
      if (rc == ERROR_SUCCESS) {
        path = candidate;
        log_line("USB port \"%s\" bound to %s", spooler::to_utf8(port).c_str(), spooler::to_utf8(path).c_str());
      } else {
        log_line("USB port \"%s\": cannot keep its binding, error %d", spooler::to_utf8(port).c_str(), rc);
      }
      break;
    }
  }
  RegCloseKey(ports);
  return path;
}

// A printer that went away mid-request shows as "not ready", the code a language
// monitor takes for a switched-off printer; the next request reopens the device.
BOOL fail_request(UsbPort& port, HANDLE file, DWORD error) {
  if (error == ERROR_DEVICE_NOT_CONNECTED) {
    std::lock_guard guard(port.lock);
    if (port.file == file) {
      port.retired.push_back(file);
      port.file = INVALID_HANDLE_VALUE;
    }
    error = ERROR_NOT_READY;
  }
  SetLastError(error);
  return FALSE;
}

// Whether an open device handle still reaches its printer: a handle whose printer was
// unplugged fails every request, even once the printer is back (that is a new device).
bool still_connected(HANDLE file) {
  BYTE id[64];
  DWORD size = 0;
  OVERLAPPED overlapped{};  // the request completes at once
  return DeviceIoControl(file, IOCTL_USBPRINT_GET_1284_ID, nullptr, 0, id, sizeof id, &size, &overlapped) ||
         GetLastError() != ERROR_DEVICE_NOT_CONNECTED;
}

// The bound device's handle, opened when it is not: ERROR_FILE_NOT_FOUND for a port
// that has no printer or whose printer is absent, ERROR_NOT_READY for one that refuses.
// Outside a document the handle of an unplugged printer is replaced at once, so that a
// replugged printer takes the next job or query.
HANDLE ensure_device(UsbPort& port) {
  std::lock_guard guard(port.lock);
  if (port.file != INVALID_HANDLE_VALUE && !port.in_document && !still_connected(port.file)) {
    log_line("USB port \"%s\": its printer was unplugged; opening it anew", spooler::to_utf8(port.name).c_str());
    port.retired.push_back(port.file);
    port.file = INVALID_HANDLE_VALUE;
  }
  if (port.file != INVALID_HANDLE_VALUE) return port.file;
  if (port.device_path.empty()) port.device_path = bind_port(port.name);
  if (port.device_path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  port.file = CreateFileW(port.device_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  return port.file;
}

COMMTIMEOUTS current_timeouts(UsbPort& port) {
  std::lock_guard guard(port.lock);
  return port.timeouts;
}

DWORD total_timeout(DWORD multiplier, DWORD constant, DWORD size) {
  if (multiplier == 0 && constant == 0) return INFINITE;
  unsigned long long total = static_cast<unsigned long long>(multiplier) * size + constant;
  return total >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(total);
}

// One overlapped request, waited for up to `timeout` ms; a request still running
// then is cancelled and the call fails with ERROR_SEM_TIMEOUT.
template <typename Start>
BOOL run_request(UsbPort& port, HANDLE file, HANDLE event, DWORD timeout, LPDWORD transferred, Start start) {
  *transferred = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  DWORD done = 0;
  if (!start(&overlapped, &done)) {
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return fail_request(port, file, error);
    if (WaitForSingleObject(event, timeout) != WAIT_OBJECT_0) {
      CancelIo(file);
      GetOverlappedResult(file, &overlapped, &done, TRUE);
      *transferred = done;
      SetLastError(ERROR_SEM_TIMEOUT);
      return FALSE;
    }
    if (!GetOverlappedResult(file, &overlapped, &done, TRUE)) return fail_request(port, file, GetLastError());
  }
  *transferred = done;
  return TRUE;
}

UsbPort* as_port(HANDLE handle) { return static_cast<UsbPort*>(handle); }

BOOL usb_enum_ports(HANDLE, LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed, LPDWORD returned) {
  if (!needed || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *returned = 0;
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  DWORD name_bytes = 7 * sizeof(WCHAR);
  *needed = kPortCount * (sizeof(PORT_INFO_1W) + name_bytes);
  if (!ports || size < *needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* info = reinterpret_cast<PORT_INFO_1W*>(ports);
  auto* text = reinterpret_cast<WCHAR*>(ports + kPortCount * sizeof(PORT_INFO_1W));
  for (int i = 0; i < kPortCount; ++i) {
    std::u16string name = port_name(i + 1);
    std::memcpy(text, name.c_str(), name_bytes);
    info[i].pName = text;
    text += 7;
  }
  *returned = kPortCount;
  return TRUE;
}

BOOL usb_open_port(HANDLE, LPWSTR name, PHANDLE handle) {
  if (!name || !handle) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string port(name);
  if (!is_usb_port_name(port)) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  auto record = std::unique_ptr<UsbPort>(new (std::nothrow) UsbPort);
  if (!record) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  record->name = upper16(port);
  record->read_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  record->write_event = record->read_event ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  if (!record->write_event) {
    DWORD error = GetLastError();
    if (record->read_event) CloseHandle(record->read_event);
    SetLastError(error);
    return FALSE;
  }
  // Binding now, so a printer present at the first open is the port's for good;
  // a port with none yet binds at its first document.
  record->device_path = bind_port(record->name);
  *handle = record.release();
  return TRUE;
}

// The device is opened here; a printer that is absent now fails the job's first
// write with the code a language monitor expects, not the start of the document.
BOOL usb_start_doc_port(HANDLE handle, LPWSTR, DWORD, DWORD level, LPBYTE) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 1 && level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  UsbPort& port = *as_port(handle);
  {
    std::lock_guard guard(port.lock);
    port.in_document = false;  // a document that never ended (its job was cut off)
  }
  ensure_device(port);
  std::lock_guard guard(port.lock);
  port.in_document = true;
  return TRUE;
}

// One write to or read from the port's device within the port's time-outs.
BOOL usb_transfer(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD done, bool writing) {
  if (!handle || !done || (!buffer && size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UsbPort& port = *as_port(handle);
  *done = 0;
  HANDLE file = ensure_device(port);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  COMMTIMEOUTS t = current_timeouts(port);
  DWORD timeout = writing ? total_timeout(t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant, size)
                          : total_timeout(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, size);
  return run_request(port, file, writing ? port.write_event : port.read_event, timeout, done,
                     [&](LPOVERLAPPED o, LPDWORD count) {
                       return writing ? WriteFile(file, buffer, size, count, o) : ReadFile(file, buffer, size, count, o);
                     });
}

BOOL usb_write_port(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written) {
  return usb_transfer(handle, buffer, size, written, true);
}

BOOL usb_read_port(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD read) {
  return usb_transfer(handle, buffer, size, read, false);
}

BOOL usb_end_doc_port(HANDLE handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  UsbPort& port = *as_port(handle);
  std::lock_guard guard(port.lock);
  port.in_document = false;
  return TRUE;
}

BOOL usb_close_port(HANDLE handle) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::unique_ptr<UsbPort> port(as_port(handle));
  if (port->file != INVALID_HANDLE_VALUE) CloseHandle(port->file);
  for (HANDLE file : port->retired) CloseHandle(file);
  CloseHandle(port->read_event);
  CloseHandle(port->write_event);
  return TRUE;
}

BOOL usb_set_port_timeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts, DWORD) {
  if (!handle || !timeouts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  UsbPort& port = *as_port(handle);
  std::lock_guard guard(port.lock);
  port.timeouts = *timeouts;
  return TRUE;
}

MONITOR2 make_table() {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnEnumPorts = usb_enum_ports;
  t.pfnOpenPort = usb_open_port;
  t.pfnStartDocPort = usb_start_doc_port;
  t.pfnWritePort = usb_write_port;
  t.pfnReadPort = usb_read_port;
  t.pfnEndDocPort = usb_end_doc_port;
  t.pfnClosePort = usb_close_port;
  t.pfnSetPortTimeOuts = usb_set_port_timeouts;
  return t;
}

MONITOR2 g_usb_monitor = make_table();

}  // namespace

std::unique_ptr<LoadedMonitor> usb_port_monitor() {
  auto m = std::make_unique<LoadedMonitor>();
  m->name = "USB Monitor";
  m->port = &g_usb_monitor;
  return m;
}

}  // namespace orvena::spoold
