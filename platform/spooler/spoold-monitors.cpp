// Monitor hosting: loads the manifest's monitor libraries with dlopen, initialises
// language monitors (InitializePrintMonitor) and port monitors
// (InitializePrintMonitor2, with registry functions rooted at the monitor's key),
// learns the port monitors' ports (the built-in USB monitor's too), and builds the lower table a language monitor
// receives for a port.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/spooler-private.h"

namespace orvena::spoold {

namespace {

// The trailing backslash lets a monitor's name be appended directly; the result is opened under
// HKEY_LOCAL_MACHINE.
constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";

// The registry handles a port monitor passes back are the HKEYs these wrappers opened, carried as
// opaque HANDLEs.
HKEY key(HANDLE h) { return static_cast<HKEY>(h); }

// The registry functions of MONITORINIT: the Reg* calls on the monitor's keys.
LONG reg_create_key(HANDLE hcKey, LPCWSTR sub, DWORD options, REGSAM sam, PSECURITY_ATTRIBUTES sa, PHANDLE result,
                    PDWORD disposition, HANDLE) {
  // Each wrapper ignores the trailing spooler handle, forwards the key and fills the Reg* reserved
  // or unused arguments with 0 or nullptr.
  return RegCreateKeyExW(key(hcKey), sub, 0, nullptr, options, sam, sa, reinterpret_cast<PHKEY>(result),
                         disposition);
}
LONG reg_open_key(HANDLE hcKey, LPCWSTR sub, REGSAM sam, PHANDLE result, HANDLE) {
  return RegOpenKeyExW(key(hcKey), sub, 0, sam, reinterpret_cast<PHKEY>(result));
}
LONG reg_close_key(HANDLE hcKey, HANDLE) { return RegCloseKey(key(hcKey)); }
LONG reg_delete_key(HANDLE hcKey, LPCWSTR sub, HANDLE) { return RegDeleteKeyW(key(hcKey), sub); }
LONG reg_enum_key(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD cch, PFILETIME written, HANDLE) {
  return RegEnumKeyExW(key(hcKey), index, name, cch, nullptr, nullptr, nullptr, written);
}
LONG reg_query_info_key(HANDLE hcKey, PDWORD subkeys, PDWORD max_key, PDWORD values, PDWORD max_value_name,
                        PDWORD max_data, PDWORD security, PFILETIME written, HANDLE) {
  return RegQueryInfoKeyW(key(hcKey), nullptr, nullptr, nullptr, subkeys, max_key, nullptr, values, max_value_name,
                          max_data, security, written);
}
LONG reg_set_value(HANDLE hcKey, LPCWSTR name, DWORD type, const BYTE* data, DWORD size, HANDLE) {
  return RegSetValueExW(key(hcKey), name, 0, type, data, size);
}
LONG reg_delete_value(HANDLE hcKey, LPCWSTR name, HANDLE) { return RegDeleteValueW(key(hcKey), name); }
LONG reg_enum_value(HANDLE hcKey, DWORD index, LPWSTR name, PDWORD cch, PDWORD type, PBYTE data, PDWORD size,
                    HANDLE) {
  return RegEnumValueW(key(hcKey), index, name, cch, nullptr, type, data, size);
}
LONG reg_query_value(HANDLE hcKey, LPCWSTR name, PDWORD type, PBYTE data, PDWORD size, HANDLE) {
  return RegQueryValueExW(key(hcKey), name, nullptr, type, data, size);
}

// One table serves every port monitor; its entries follow MONITORREG's field order after cbSize.
MONITORREG g_monitor_reg = {sizeof(MONITORREG), reg_create_key, reg_open_key,   reg_close_key,
                            reg_delete_key,     reg_enum_key,   reg_query_info_key, reg_set_value,
                            reg_delete_value,   reg_enum_value, reg_query_value};

// Lower-table entries that need the port monitor's handle find it by port name.
const MonitorHost* g_host = nullptr;

// A language monitor opens the lower port by name only, without the port monitor's handle, so the
// owner is found through g_host; before load or after shutdown this fails with ERROR_UNKNOWN_PORT.
BOOL lower_open_port(LPWSTR name, PHANDLE handle) {
  const LoadedMonitor* m = g_host ? g_host->port_monitor_for(spooler::to_utf8(name)) : nullptr;
  if (!m || !m->port->pfnOpenPort) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
  }
  return m->port->pfnOpenPort(m->port_handle, name, handle);
}

// The ports a port monitor offers, by its EnumPorts at level 1.
std::vector<std::string> enum_monitor_ports(const LoadedMonitor& m) {
  std::vector<std::string> names;
  if (!m.port->pfnEnumPorts) return names;
  DWORD needed = 0, count = 0;
  // The first call only learns the size in needed; the second fills the buffer.
  m.port->pfnEnumPorts(m.port_handle, nullptr, 1, nullptr, 0, &needed, &count);
  // At least one PORT_INFO_1W, so the buffer is never empty even when needed comes back 0.
  std::vector<BYTE> buffer(std::max<DWORD>(needed, sizeof(PORT_INFO_1W)));
  if (!m.port->pfnEnumPorts(m.port_handle, nullptr, 1, buffer.data(), static_cast<DWORD>(buffer.size()), &needed,
                            &count))
    return names;
  // The array sits at the start of the buffer and its names point further into it, so they are
  // converted before the buffer goes away.
  auto* info = reinterpret_cast<PORT_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) names.push_back(spooler::to_utf8(info[i].pName));
  return names;
}

}  // namespace

MonitorHost::~MonitorHost() { shutdown(); }

void MonitorHost::load(const Manifest& manifest, const std::string& library_dir, Store& store) {
  // Set before any monitor is initialised; a later host replaces it.
  g_host = this;
  for (const auto& entry : manifest.monitors) {
    // A bare file name is taken from library_dir: "liborvenalang.so" with "/opt/m" gives
    // "/opt/m/liborvenalang.so". A name with a slash, or any name when library_dir is empty, goes
    // to dlopen as written.
    std::string path = entry.library.find('/') == std::string::npos && !library_dir.empty()
                           ? library_dir + "/" + entry.library
                           : entry.library;
    // RTLD_NOW makes unresolved symbols fail here rather than at the first call; RTLD_LOCAL keeps
    // each library's same-named entry points from resolving into another's.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      log_line("monitor \"%s\": cannot load %s: %s", entry.name.c_str(), path.c_str(), dlerror());
      continue;
    }
    auto m = std::make_unique<LoadedMonitor>();
    m->name = entry.name;
    m->library = library;
    std::u16string root = std::u16string(kMonitorsKey) + spooler::to_utf16(entry.name);
    // InitializePrintMonitor2 is tried first, so a library exporting both entry points is hosted
    // as a port monitor.
    if (auto init2 = reinterpret_cast<InitializePrintMonitor2Fn>(dlsym(library, "InitializePrintMonitor2"))) {
      LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &m->registry_root, nullptr);
      // A failed registry root is only logged; the monitor is still initialised, with a null root.
      if (rc != ERROR_SUCCESS) log_line("monitor \"%s\": registry root: error %d", entry.name.c_str(), rc);
      // The spooler handle the monitor receives is its own LoadedMonitor, whose heap address stays
      // fixed while the unique_ptr moves; the monitor is marked local with no server name.
      m->init = MONITORINIT{sizeof(MONITORINIT), m.get(), m->registry_root, &g_monitor_reg, TRUE, nullptr};
      m->port = init2(&m->init, &m->port_handle);
      if (!m->port) {
        log_line("monitor \"%s\": InitializePrintMonitor2 failed, error %u", entry.name.c_str(), GetLastError());
        if (m->registry_root) RegCloseKey(m->registry_root);
        dlclose(library);
        continue;
      }
      for (const auto& port : enum_monitor_ports(*m)) {
        // Ports are keyed in upper case, so lookups ignore case; a port listed by two monitors
        // belongs to the one registered later.
        port_owner_[upper(port)] = m.get();
        store.upsert_port(PortRow{port, entry.name, entry.name + " port", 0, 0, {}});
      }
      log_line("port monitor \"%s\" loaded from %s", entry.name.c_str(), path.c_str());
    } else if (auto init = reinterpret_cast<InitializePrintMonitorFn>(dlsym(library, "InitializePrintMonitor"))) {
      // A language monitor receives its registry path as a string, not an opened key.
      m->language = init(root.data());
      if (!m->language) {
        log_line("monitor \"%s\": InitializePrintMonitor failed, error %u", entry.name.c_str(), GetLastError());
        dlclose(library);
        continue;
      }
      log_line("language monitor \"%s\" loaded from %s", entry.name.c_str(), path.c_str());
    } else {
      log_line("monitor \"%s\": %s has no monitor entry point", entry.name.c_str(), path.c_str());
      dlclose(library);
      continue;
    }
    // Only monitors that initialised are kept; a failed library is closed, logged and skipped
    // without stopping the others.
    monitors_.push_back(std::move(m));
  }
  // The built-in USB monitor registers after the loaded ones, so it takes over any port name a
  // loaded monitor also listed.
  register_port_monitor(usb_port_monitor(), store);
}

// A built-in port monitor: its ports are learnt and listed like a loaded one's.
void MonitorHost::register_port_monitor(std::unique_ptr<LoadedMonitor> m, Store& store) {
  for (const auto& port : enum_monitor_ports(*m)) {
    port_owner_[upper(port)] = m.get();
    store.upsert_port(PortRow{port, m->name, m->name + " port", 0, 0, {}});
  }
  log_line("port monitor \"%s\" built in", m->name.c_str());
  monitors_.push_back(std::move(m));
}

const LoadedMonitor* MonitorHost::language_monitor(const std::string& name) const {
  // Only language monitors match, and names compare exactly.
  for (const auto& m : monitors_)
    if (m->language && m->name == name) return m.get();
  return nullptr;
}

// The monitor that owns a port: the port monitor whose EnumPorts listed it
// ("USBnnn" ports: the built-in USB port monitor).
const LoadedMonitor* MonitorHost::port_monitor_for(const std::string& port) const {
  auto it = port_owner_.find(upper(port));
  return it == port_owner_.end() ? nullptr : it->second;
}

// OpenPort goes through lower_open_port to reach the port monitor's handle; the other entries are
// the port monitor's own, working on the handle its OpenPort returned, and every entry not set
// here stays null.
MONITOR MonitorHost::lower_table(const LoadedMonitor& m) {
  MONITOR t{};
  t.pfnOpenPort = lower_open_port;
  t.pfnStartDocPort = m.port->pfnStartDocPort;
  t.pfnWritePort = m.port->pfnWritePort;
  t.pfnReadPort = m.port->pfnReadPort;
  t.pfnEndDocPort = m.port->pfnEndDocPort;
  t.pfnClosePort = m.port->pfnClosePort;
  t.pfnGetPrinterDataFromPort = m.port->pfnGetPrinterDataFromPort;
  t.pfnSetPortTimeOuts = m.port->pfnSetPortTimeOuts;
  return t;
}

void MonitorHost::shutdown() {
  for (auto& m : monitors_) {
    // Each port monitor is shut down before its registry root is closed.
    if (m->port && m->port->pfnShutdown) m->port->pfnShutdown(m->port_handle);
    if (m->registry_root) RegCloseKey(m->registry_root);
    // Libraries stay mapped: their threads and tables may still be referenced.
  }
  // Every LoadedMonitor pointer handed out by this host, including those kept in port_owner_ or a
  // PortStack, stops being valid here.
  monitors_.clear();
  port_owner_.clear();
  // Resets g_host only if no other host has replaced this one.
  if (g_host == this) g_host = nullptr;
}

}  // namespace orvena::spoold
