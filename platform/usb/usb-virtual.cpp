// The virtual device folder ($ORVENA_USB_DIR): a printer is the Unix stream socket
// "usb-VVVV-PPPP-SERIAL.sock", present while the socket file exists, opened by
// connecting to it; "usb-VVVV-PPPP-SERIAL.1284" optionally holds its IEEE 1284 id.
#include "platform/usb/usb-private.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvena::usb {
namespace {

// read_device_id relies on every listed node ending in socket_suffix when it derives the ".1284"
// name.
constexpr std::string_view socket_prefix = "usb-";
constexpr std::string_view socket_suffix = ".sock";
// Leaves room for the two-byte length prefix, which counts itself, within a 16-bit length: 0xFFFD
// id bytes + 2 = 0xFFFF.
constexpr std::size_t longest_device_id = 0xFFFF - 2;

// Accepts only uppercase hex, unlike path parsing, so "usb-d4e7-0001-x.sock" is not a device.
std::optional<WORD> parse_upper_hex4(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9')
      value = value * 16 + static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
  }
  return static_cast<WORD>(value);
}

// lstat doesn't follow links, so a symbolic link to a socket doesn't count as a device.
bool is_socket(const std::string& file) {
  struct stat st;
  return lstat(file.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The id text from the side file, without the line end an editor leaves.
std::string read_id_text(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads one byte beyond the longest id, so a maximal id followed by "\n" or "\r\n" still ends
  // whole after the strip below. A missing file reads nothing and gives an empty id.
  std::string text(longest_device_id + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Reports socket files appearing in or leaving the folder; handler_ runs on the watch thread, once
// for each matching inotify event.
class VirtualWatch : public UsbWatch {
 public:
  VirtualWatch(std::string folder, UniqueFd inotify, UsbChangeHandler handler)
      : folder_(std::move(folder)), handler_(std::move(handler)), thread_(std::move(inotify), [this] {
          read_events();
        }) {}

 private:
  void read_events();
  std::string folder_;
  UsbChangeHandler handler_;
  WatchThread thread_;  // last: stops before the members above go
};

class VirtualBackend : public Backend {
 public:
  explicit VirtualBackend(std::string folder) : folder_(std::move(folder)) {}

  // A folder that can't be opened lists nothing. The socket path serves as both node and location.
  std::vector<Device> list_devices() override {
    std::vector<Device> devices;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder_.c_str()), closedir);
    if (!dir) return devices;
    while (dirent* entry = readdir(dir.get())) {
      auto id = parse_device_socket_name(entry->d_name);
      std::string node = folder_ + "/" + entry->d_name;
      if (id && is_socket(node)) devices.push_back(Device{usb_interface_path(*id), node, node});
    }
    std::ranges::sort(devices, {}, &Device::path);
    return devices;
  }

  UniqueFd open_device(const Device& device) override {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep a terminating NUL, which the zeroed address supplies, so the node must be
    // strictly shorter than sun_path.
    if (device.node.size() >= sizeof address.sun_path) {
      SetLastError(ERROR_INVALID_NAME);
      return UniqueFd();
    }
    std::copy(device.node.begin(), device.node.end(), address.sun_path);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
      SetLastError(win32_error_from_errno(errno));
      return fd;
    }
    // Connects while the socket is still blocking, then switches it to non-blocking, as the
    // open_device contract requires.
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0) {
      // Gone since the listing: not found; there but nobody answering: not ready.
      SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ECONNREFUSED ? ERROR_NOT_READY
                                                                                   : win32_error_from_errno(errno));
      return UniqueFd();
    }
    return fd;
  }

  // The end of the stream is the printer going away.
  ssize_t read_some(int fd, void* data, std::size_t size) override {
    ssize_t got = recv(fd, data, size, 0);
    // ENOTCONN makes an orderly close look like a departed device to the I/O layer. In the udev
    // backend, by contrast, a zero read only means "try again".
    if (got == 0) errno = ENOTCONN;
    return got == 0 ? -1 : got;
  }

  ssize_t write_some(int fd, const void* data, std::size_t size) override {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE failure instead of a SIGPIPE.
    return send(fd, data, size, MSG_NOSIGNAL);
  }

  bool read_device_id(const Device& device, int, std::size_t capacity, std::string& raw) override {
    // A socket file that has gone means the printer counts as unplugged, even though the
    // descriptor may still be open.
    if (!is_socket(device.node)) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return false;
    }
    // Swaps ".sock" for ".1284": ".../usb-D4E7-0001-1234567.sock" reads its id from
    // ".../usb-D4E7-0001-1234567.1284".
    std::string id_file = device.node.substr(0, device.node.size() - socket_suffix.size()) + ".1284";
    raw = device_id_answer(read_id_text(id_file), capacity);
    return true;
  }

  std::unique_ptr<UsbWatch> watch(UsbChangeHandler handler) override;

 private:
  std::string folder_;
};

void VirtualWatch::read_events() {
  alignas(inotify_event) char buffer[16 * 1024];
  // Does one read per wakeup. The descriptor is non-blocking, so an empty queue gives -1 and the
  // loop does nothing.
  ssize_t size = read(thread_.source(), buffer, sizeof buffer);
  for (ssize_t at = 0; size > 0 && at < size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    // Each record is the fixed header plus len name bytes, padding included.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    // Events on the watched folder itself carry no name.
    if (event->len == 0) continue;
    auto id = parse_device_socket_name(event->name);
    if (!id) continue;
    if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
      // A regular file that only carries the name is no device.
      if (is_socket(folder_ + "/" + event->name)) handler_(UsbChange::arrival, usb_interface_path(*id));
    } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
      // Removal skips the is_socket check, since the file no longer exists to be examined.
      handler_(UsbChange::removal, usb_interface_path(*id));
    }
  }
}

std::unique_ptr<UsbWatch> VirtualBackend::watch(UsbChangeHandler handler) {
  // Non-blocking, so read_events doesn't stall the watch thread when it is woken without a pending
  // event.
  UniqueFd inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (inotify.get() < 0) {
    SetLastError(win32_error_from_errno(errno));
    return nullptr;
  }
  if (inotify_add_watch(inotify.get(), folder_.c_str(),
                        IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    // IN_ONLYDIR makes a path that isn't a folder fail with ENOTDIR, which is reported the same
    // way as a missing folder.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : win32_error_from_errno(errno));
    return nullptr;
  }
  // Unlike the udev watch, no starting list is taken here; only changes after this point are
  // reported.
  return std::make_unique<VirtualWatch>(folder_, std::move(inotify), std::move(handler));
}

}  // namespace

std::optional<UsbInterfaceId> parse_device_socket_name(std::string_view name) {
  // From "usb-D4E7-0001-1234567.sock", the middle "D4E7-0001-1234567" gives vendor 0xD4E7, product
  // 0x0001 and serial "1234567".
  if (!name.starts_with(socket_prefix) || !name.ends_with(socket_suffix)) return std::nullopt;
  name = name.substr(socket_prefix.size(), name.size() - socket_prefix.size() - socket_suffix.size());
  // VVVV-PPPP-SERIAL
  if (name.size() < 11 || name[4] != '-' || name[9] != '-') return std::nullopt;
  auto vendor = parse_upper_hex4(name.substr(0, 4));
  auto product = parse_upper_hex4(name.substr(5, 4));
  std::string serial(name.substr(10));
  if (!vendor || !product || !usb_serial_is_valid(serial)) return std::nullopt;
  return UsbInterfaceId{*vendor, *product, std::move(serial)};
}

// The folder isn't checked here; a missing one shows up later as an empty listing or a failed
// watch.
std::unique_ptr<Backend> make_virtual_backend(std::string folder) {
  return std::make_unique<VirtualBackend>(std::move(folder));
}

}  // namespace orvena::usb
