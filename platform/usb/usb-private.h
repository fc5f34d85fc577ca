// Internals of the USB device layer: the backend interface (virtual device folder or
// udev + usblp), the device records it lists, and the file object behind a handle.
#pragma once

#include "platform/base/unique-fd.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/kernel-private.h"
#include "platform/usb/usb-file.h"
#include "platform/usb/usb-watch.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvena::usb {

// One present printer interface.
struct Device {
  std::u16string path;  // the interface path
  std::string node;     // the socket or /dev/usb/lpN behind it
  std::string location; // where it is attached, as the device properties show it
};

class Backend {
 public:
  virtual ~Backend() = default;
  // The present devices, sorted by path.
  virtual std::vector<Device> list_devices() = 0;
  // A non-blocking descriptor for the device; none (-1) with the last error set.
  virtual UniqueFd open_device(const Device& device) = 0;
  // read(2) for the device kind: bytes read, or -1 with errno (EAGAIN: nothing yet;
  // a device that has gone gives an errno transfer_error maps to not connected).
  virtual ssize_t read_some(int fd, void* data, std::size_t size) = 0;
  // write(2) for the device kind, without SIGPIPE; -1 with errno as write sets it.
  virtual ssize_t write_some(int fd, const void* data, std::size_t size) = 0;
  // The raw answer to GET_DEVICE_ID (2-byte length prefix, then the id), at most
  // capacity bytes; false with the last error set.
  virtual bool read_device_id(const Device& device, int fd, std::size_t capacity, std::string& raw) = 0;
  virtual std::unique_ptr<UsbWatch> watch(UsbChangeHandler handler) = 0;
};

// The virtual folder backend when $ORVENA_USB_DIR is set, else udev.
std::unique_ptr<Backend> select_backend();
std::unique_ptr<Backend> make_virtual_backend(std::string folder);
std::unique_ptr<Backend> make_udev_backend();

// The id in a virtual device's socket name "usb-VVVV-PPPP-SERIAL.sock", if it is one.
std::optional<UsbInterfaceId> parse_device_socket_name(std::string_view name);

// A thread that waits for a descriptor to become readable and then runs a callback,
// until the object is destroyed (which joins it). Declare it as the last member of
// the watch that owns it, so it stops before anything the callback uses goes away.
class WatchThread {
 public:
  // Throws std::system_error when no thread can start.
  WatchThread(UniqueFd source, std::function<void()> on_readable);
  ~WatchThread();
  WatchThread(const WatchThread&) = delete;
  WatchThread& operator=(const WatchThread&) = delete;
  int source() const { return source_.get(); }

 private:
  void run();
  UniqueFd source_;
  UniqueFd stop_;
  std::function<void()> on_readable_;
  std::thread thread_;
};

// Everything one open device file needs, shared by its handle's object, its I/O
// thread and callers waiting on it, so that closing the handle can end their waits.
class IoState {
 public:
  // Starts the I/O thread (std::system_error if it can't).
  IoState(std::unique_ptr<Backend> backend, Device device, UniqueFd fd, bool overlapped);
  ~IoState();
  IoState(const IoState&) = delete;
  IoState& operator=(const IoState&) = delete;

  BOOL transfer(bool is_read, BYTE* buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped);
  BOOL overlapped_result(LPOVERLAPPED overlapped, LPDWORD done, BOOL wait);
  BOOL cancel_for_calling_thread();
  BOOL device_id(BYTE* out, DWORD out_size, LPDWORD returned, LPOVERLAPPED overlapped);
  // The handle is gone: drop every request untouched, end blocking waits, stop I/O.
  void close();

 private:
  struct Blocking {
    bool finished = false;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
  };
  struct Request {
    BYTE* buffer;
    DWORD size;
    DWORD done;
    LPOVERLAPPED overlapped;  // filled in at completion, when given
    Blocking* blocking;       // the waiting caller of a blocking request
    std::thread::id issuer;
  };
  void complete(const Request& request, DWORD error);
  void progress();
  void disconnect();
  void wake_thread();
  void run();

  std::unique_ptr<Backend> backend_;
  Device device_;
  UniqueFd fd_;
  bool overlapped_;
  UniqueFd wake_;
  std::mutex mutex_;
  std::condition_variable completed_;
  std::deque<Request> reads_;
  std::deque<Request> writes_;
  bool disconnected_ = false;
  bool closed_ = false;
  std::thread thread_;
};

// The I/O state behind a device file handle; nullptr with ERROR_INVALID_HANDLE.
std::shared_ptr<IoState> find_device_file(HANDLE file, DWORD* access = nullptr);

// The device of an interface path (letters in any case), if present.
const Device* find_device(const std::vector<Device>& devices, std::u16string_view path);

// The IEEE 1284 answer for an id text: big-endian length counting its own two bytes,
// then the text; cut to capacity bytes.
std::string device_id_answer(std::string_view id, std::size_t capacity);

// The Win32 code for a failed transfer: a peer or device that went away is
// ERROR_DEVICE_NOT_CONNECTED.
DWORD transfer_error(int err);

}  // namespace orvena::usb
