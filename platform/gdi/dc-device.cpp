// Printer devices: the queue's driver loaded from the driver package (DRIVER_INFO_2 of
// the spooler, dlopen, DrvEnableDriver), and the device lifecycle a real engine runs:
// DrvEnablePDEV with the merged device mode, DrvCompletePDEV, DrvEnableSurface; on
// close DrvDisableSurface, DrvDisablePDEV, and DrvDisableDriver with the last device.
#include <dlfcn.h>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"

namespace orvena::gdi {

namespace {

// g_drivers_lock guards the loaded_drivers map and every Driver's users count. driver_load and
// driver_release both hold it, so a lookup and the count change that goes with it happen together.
std::mutex g_drivers_lock;
// Maps a driver path to its one loaded Driver. The function-local map is created on first use, and
// driver_release removes an entry only when its count reaches zero.
std::map<std::string, Driver*>& loaded_drivers() {
  static std::map<std::string, Driver*> drivers;
  return drivers;
}

// Runs with g_drivers_lock held, after driver_release has erased the map entry. DrvDisableDriver
// is looked up by name in the module rather than through the driver table. It must be called
// before dlclose, because its code lives in the module; the Driver itself is freed last.
void driver_unload(Driver* driver) {
  if (auto disable = reinterpret_cast<PFN_DrvDisableDriver>(dlsym(driver->module, "DrvDisableDriver"))) disable();
  dlclose(driver->module);
  delete driver;
}

// Returns the Driver shared by every device naming the same path, adding one to users on each hit.
// The key is the exact path string, so two spellings of one file get separate entries. Each
// successful call must be paired with one driver_release.
Driver* driver_load(const std::string& path) {
  std::lock_guard guard(g_drivers_lock);
  auto it = loaded_drivers().find(path);
  if (it != loaded_drivers().end()) {
    ++it->second->users;
    return it->second;
  }
  // RTLD_NOW resolves every symbol at load time, so a driver with missing imports fails here and
  // not at a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "gdi: cannot load the printer driver %s: %s\n", path.c_str(), dlerror());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(dlsym(module, "DrvEnableDriver"));
  DRVENABLEDATA data{};
  // A missing export, DrvEnableDriver returning FALSE, or a null function table all close the
  // module again. Nothing is then left loaded or in the map.
  if (!enable || !enable(ENGINE_VERSION, sizeof data, &data) || !data.pdrvfn) {
    std::fprintf(stderr, "gdi: the printer driver %s did not enable (DrvEnableDriver)\n", path.c_str());
    dlclose(module);
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return nullptr;
  }
  auto* driver = new Driver;
  driver->path = path;
  driver->module = module;
  // Copies the driver's (index, function) pairs into table by index. For example,
  // {INDEX_DrvBitBlt, fn} lands in table[INDEX_DrvBitBlt]. Pairs whose index exceeds INDEX_LAST
  // are dropped, and indices the driver does not list are not touched by this loop.
  for (ULONG i = 0; i < data.c; ++i)
    if (data.pdrvfn[i].iFunc <= INDEX_LAST) driver->table[data.pdrvfn[i].iFunc] = data.pdrvfn[i].pfn;
  driver->users = 1;
  loaded_drivers().emplace(path, driver);
  return driver;
}

// Drops one user. At zero, the entry is erased and the module unloaded, all under the lock, so no
// driver_load can pick up a Driver that is being freed.
void driver_release(Driver* driver) {
  std::lock_guard guard(g_drivers_lock);
  if (--driver->users > 0) return;
  loaded_drivers().erase(driver->path);
  driver_unload(driver);
}

// The queue's driver information at level 2 (size query, then the call).
std::u16string renderer_of(HANDLE printer) {
  // The first call, with no buffer, only reports the size in needed. A zero size is taken as
  // failure, and the empty result makes device_open report that the queue names no renderer.
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return {};
  auto* info = reinterpret_cast<DRIVER_INFO_2W*>(buffer.data());
  // pDriverPath points into buffer, so the string is copied out before buffer is freed on return.
  return info->pDriverPath ? std::u16string(info->pDriverPath) : std::u16string();
}

// The queue's port: the output location the driver is told.
std::u16string port_of(HANDLE printer) {
  DWORD needed = 0;
  // Uses the same size-then-fetch pattern at PRINTER_INFO_2 level. On failure the port is empty,
  // and it is still passed to the driver.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  return info->pPortName ? std::u16string(info->pPortName) : std::u16string();
}

// The queue's device mode merged with the caller's.
std::vector<BYTE> merged_devmode(HANDLE printer, const std::u16string& queue, const DEVMODEW* pdm) {
  // With no buffers and mode 0, DocumentPropertiesW returns the size of the queue's full device
  // mode, including any driver-private bytes after DEVMODEW. A result smaller than DEVMODEW,
  // negative errors included, counts as failure.
  LONG size = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(queue.c_str()), nullptr, nullptr, 0);
  if (size < static_cast<LONG>(sizeof(DEVMODEW))) return {};
  std::vector<BYTE> devmode(static_cast<std::size_t>(size));
  // DM_OUT_BUFFER writes the result into devmode. DM_IN_BUFFER is added only when the caller
  // passed a device mode, so that its fields are merged over the queue's own. Any failure gives an
  // empty vector.
  DWORD mode = DM_OUT_BUFFER | (pdm ? DM_IN_BUFFER : 0);
  if (DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(queue.c_str()),
                          reinterpret_cast<DEVMODEW*>(devmode.data()), const_cast<DEVMODEW*>(pdm), mode) != IDOK)
    return {};
  return devmode;
}

}  // namespace

// Both accessors accept null and answer false or null, so a DC without a device can be queried
// without a check.
bool device_aborted(const Device* device) { return device && device->aborted; }
DHPDEV device_pdev(const Device* device) { return device ? device->dhpdev : nullptr; }

// Builds a device in the order the engine needs: open the queue, load its driver, merge the device
// mode, then DrvEnablePDEV, DrvCompletePDEV and DrvEnableSurface. On success it returns an owned
// Device that must go to device_close. On failure it returns null with the last error set, and the
// unique_ptr frees the Device.
Device* device_open(const std::u16string& queue, const DEVMODEW* pdm) {
  auto device = std::make_unique<Device>();
  device->queue = queue;
  if (!OpenPrinterW(queue.c_str(), &device->printer, nullptr)) return nullptr;
  // Undoes what exists so far: it releases the driver if one was loaded, then closes the printer.
  // The Device itself is freed by the unique_ptr when device_open returns.
  auto fail = [&](DWORD error, const char* what) -> Device* {
    std::fprintf(stderr, "gdi: printer DC on \"%s\": %s\n", utf16_to_utf8(queue).c_str(), what);
    if (device->driver) driver_release(device->driver);
    ClosePrinter(device->printer);
    SetLastError(error);
    return nullptr;
  };
  std::u16string renderer = renderer_of(device->printer);
  if (renderer.empty()) return fail(ERROR_UNKNOWN_PRINTER_DRIVER, "the queue names no renderer");
  device->driver = driver_load(utf16_to_utf8(renderer));
  if (!device->driver) return fail(ERROR_MOD_NOT_FOUND, "its renderer did not load");
  device->devmode = merged_devmode(device->printer, queue, pdm);
  if (device->devmode.empty()) return fail(ERROR_INVALID_PARAMETER, "no device mode");

  const Driver& d = *device->driver;
  auto enable_pdev = d.entry<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  auto complete_pdev = d.entry<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV);
  auto enable_surface = d.entry<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
  // All three entries are checked before any driver call, so an incomplete table fails before a
  // PDEV exists.
  if (!enable_pdev || !complete_pdev || !enable_surface) return fail(ERROR_BAD_DRIVER_LEVEL, "driver table incomplete");
  // The Device's address serves as the engine device handle given to the driver.
  HDEV hdev = reinterpret_cast<HDEV>(device.get());
  // Mutable copies, because DrvEnablePDEV takes non-const wide-string pointers.
  std::u16string name = queue, port = port_of(device->printer);
  // The driver fills device->gdi, device->devinfo and the pattern handles in device->patterns; 6
  // is the count of pattern slots passed. The sizes tell it how much room each structure has.
  device->dhpdev = enable_pdev(reinterpret_cast<DEVMODEW*>(device->devmode.data()), port.data(), 6, device->patterns,
                               sizeof(GDIINFO), reinterpret_cast<ULONG*>(&device->gdi), sizeof(DEVINFO),
                               &device->devinfo, hdev, name.data(), device->printer);
  if (!device->dhpdev) return fail(ERROR_INVALID_PARAMETER, "DrvEnablePDEV failed");
  // Gives the driver the engine handle for its PDEV before the surface is enabled.
  complete_pdev(device->dhpdev, hdev);
  device->hsurf = enable_surface(device->dhpdev);
  // The returned handle must map to a Surface known to the engine. If it does not, the PDEV just
  // enabled is disabled here, since fail does not undo it.
  Surface* surface = surface_from_handle(device->hsurf);
  if (!surface) {
    if (auto disable = d.entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(device->dhpdev);
    return fail(ERROR_INVALID_PARAMETER, "DrvEnableSurface gave no surface");
  }
  // Links the surface to the PDEV that created it.
  surface->dhpdev = device->dhpdev;
  return device.release();
}

// Reverses device_open: surface, then PDEV, then the driver reference, which calls
// DrvDisableDriver when this was the last user, then the queue handle. Null is ignored, and
// optional entries the driver lacks are skipped.
void device_close(Device* device) {
  if (!device) return;
  const Driver& d = *device->driver;
  if (auto disable_surface = d.entry<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) disable_surface(device->dhpdev);
  if (auto disable_pdev = d.entry<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable_pdev(device->dhpdev);
  driver_release(device->driver);
  ClosePrinter(device->printer);
  delete device;
}

// A printer DC draws on the driver's surface. Otherwise the selected bitmap's surface is used, or
// null when the DC has neither.
SURFOBJ* DC::target() const {
  if (device) return surface_from_handle(device->hsurf);
  return bitmap ? bitmap->surface : nullptr;
}

}  // namespace orvena::gdi
