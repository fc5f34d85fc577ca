// The real backend: usblp printers (/dev/usb/lpN, udev subsystem usbmisc) found and
// watched through libudev, the 1284 id read with the LPIOC_GET_DEVICE_ID ioctl.
#include "platform/usb/usb-private.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <libudev.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/base/byte-order.h"

namespace orvena::usb {
namespace {

// From the usblp driver's user interface; the size field limits one read to 16383 bytes.
constexpr unsigned long lpioc_get_device_id(std::size_t size) { return _IOC(_IOC_READ, 'P', 1, size); }
constexpr std::size_t usblp_id_limit = (1u << _IOC_SIZEBITS) - 1;

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::optional<WORD> sysattr_hex(udev_device* device, const char* name) {
  const char* text = udev_device_get_sysattr_value(device, name);
  unsigned value = 0;
  int used = 0;
  if (!text || std::sscanf(text, "%4x%n", &value, &used) != 1 || used != 4) return std::nullopt;
  return static_cast<WORD>(value);
}

// The interface of a usblp node: vendor, product and serial of its USB device. A
// device without a usable serial is named by its place on the bus ("1-1.2").
std::optional<Device> describe(udev_device* node) {
  const char* devnode = udev_device_get_devnode(node);
  const char* sysname = udev_device_get_sysname(node);
  if (!devnode || !sysname || std::string_view(sysname).substr(0, 2) != "lp") return std::nullopt;
  udev_device* usb_device = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
  if (!usb_device) return std::nullopt;
  auto vendor = sysattr_hex(usb_device, "idVendor");
  auto product = sysattr_hex(usb_device, "idProduct");
  const char* serial = udev_device_get_sysattr_value(usb_device, "serial");
  const char* bus_place = udev_device_get_sysname(usb_device);
  if (!vendor || !product || !bus_place) return std::nullopt;
  std::string place = bus_place;
  std::string name = serial && usb_serial_is_valid(serial) ? serial : place;
  if (!usb_serial_is_valid(name)) return std::nullopt;
  return Device{usb_interface_path({*vendor, *product, name}), devnode, place};
}

class UdevWatch : public UsbWatch {
 public:
  UdevWatch(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor, UniqueFd monitor_fd,
            std::map<std::string, std::u16string> known, UsbChangeHandler handler)
      : context_(std::move(context)),
        monitor_(std::move(monitor)),
        known_(std::move(known)),
        handler_(std::move(handler)),
        thread_(std::move(monitor_fd), [this] { receive(); }) {}

 private:
  void receive() {
    UdevPtr<udev_device> device(udev_monitor_receive_device(monitor_.get()));
    if (!device) return;
    std::string_view action = udev_device_get_action(device.get()) ? udev_device_get_action(device.get()) : "";
    const char* devnode = udev_device_get_devnode(device.get());
    if (!devnode) return;
    if (action == "add") {
      if (auto found = describe(device.get())) {
        known_[found->node] = found->path;
        handler_(UsbChange::arrival, found->path);
      }
    } else if (action == "remove") {
      // The USB device is gone from sysfs by now: its path is the one seen at arrival.
      auto it = known_.find(devnode);
      if (it == known_.end()) return;
      auto path = std::move(it->second);
      known_.erase(it);
      handler_(UsbChange::removal, path);
    }
  }

  UdevPtr<udev> context_;
  UdevPtr<udev_monitor> monitor_;
  std::map<std::string, std::u16string> known_;
  UsbChangeHandler handler_;
  WatchThread thread_;  // last: stops before the members above go
};

class UdevBackend : public Backend {
 public:
  std::vector<Device> list_devices() override {
    std::vector<Device> devices;
    UdevPtr<udev> context(udev_new());
    if (!context) return devices;
    UdevPtr<udev_enumerate> scan(udev_enumerate_new(context.get()));
    if (!scan || udev_enumerate_add_match_subsystem(scan.get(), "usbmisc") < 0 ||
        udev_enumerate_scan_devices(scan.get()) < 0)
      return devices;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
      UdevPtr<udev_device> node(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
      if (!node) continue;
      if (auto found = describe(node.get())) devices.push_back(std::move(*found));
    }
    std::ranges::sort(devices, {}, &Device::path);
    return devices;
  }

  UniqueFd open_device(const Device& device) override {
    UniqueFd fd(open(device.node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
      SetLastError(errno == ENOENT || errno == ENODEV ? ERROR_FILE_NOT_FOUND : win32_error_from_errno(errno));
    return fd;
  }

  // A zero-length read from usblp is an empty packet from the printer, not an unplug;
  // a printer that is gone fails with ENODEV.
  ssize_t read_some(int fd, void* data, std::size_t size) override {
    ssize_t got = read(fd, data, size);
    if (got == 0) errno = EAGAIN;
    return got == 0 ? -1 : got;
  }

  ssize_t write_some(int fd, const void* data, std::size_t size) override { return write(fd, data, size); }

  bool read_device_id(const Device&, int fd, std::size_t capacity, std::string& raw) override {
    std::string answer(std::min(capacity, usblp_id_limit), '\0');
    if (!answer.empty() && ioctl(fd, lpioc_get_device_id(answer.size()), answer.data()) < 0) {
      SetLastError(transfer_error(errno));
      return false;
    }
    // The driver copies its cached answer; its own length field says how much is real.
    std::size_t length = answer.size() >= 2 ? load_be16(reinterpret_cast<const BYTE*>(answer.data())) : 0;
    answer.resize(std::min(answer.size(), length));
    raw = std::move(answer);
    return true;
  }

  std::unique_ptr<UsbWatch> watch(UsbChangeHandler handler) override {
    UdevPtr<udev> context(udev_new());
    UdevPtr<udev_monitor> monitor(context ? udev_monitor_new_from_netlink(context.get(), "udev") : nullptr);
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "usbmisc", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    std::map<std::string, std::u16string> known;
    for (auto& device : list_devices()) known[device.node] = device.path;
    // The watch thread owns its descriptor; the monitor closes its own.
    UniqueFd fd(fcntl(udev_monitor_get_fd(monitor.get()), F_DUPFD_CLOEXEC, 0));
    if (fd.get() < 0) {
      SetLastError(win32_error_from_errno(errno));
      return nullptr;
    }
    return std::make_unique<UdevWatch>(std::move(context), std::move(monitor), std::move(fd), std::move(known),
                                       std::move(handler));
  }
};

}  // namespace

std::unique_ptr<Backend> make_udev_backend() { return std::make_unique<UdevBackend>(); }

}  // namespace orvena::usb
