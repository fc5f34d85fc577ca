// Test support: the virtual USB printer and the private device folder.
#include "platform/usb/tests/fake-device.h"

#include "platform/usb/usb-interface.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// mkdtemp replaces the trailing XXXXXX in place, so pattern ends up naming the folder it created.
// Setting ORVENA_USB_DIR with overwrite 1 points the device-file code at this folder, even if the
// variable was already set.
UsbFolder::UsbFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvena-usb-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  setenv("ORVENA_USB_DIR", path_.c_str(), 1);
}

// The variable is cleared before the folder is removed. The error_code overload of remove_all
// keeps failures from throwing out of the destructor.
UsbFolder::~UsbFolder() {
  unsetenv("ORVENA_USB_DIR");
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The device is plugged at once, so it is listening as soon as it exists; a failure to listen
// throws from here.
FakeDevice::FakeDevice(const UsbFolder& folder, WORD vendor, WORD product, std::string serial)
    : folder_(folder.path()), vendor_(vendor), product_(product), serial_(std::move(serial)) {
  plug();
}

FakeDevice::~FakeDevice() { unplug(); }

// Builds the prefix shared by the socket and side files. For example, vendor 0xD4E7, product
// 0x0001 and serial "1234567" give "<folder>/usb-D4E7-0001-1234567"; "%04X-%04X-" is 10
// characters, which fits ids with its terminator.
std::string FakeDevice::stem() const {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X-%04X-", vendor_, product_);
  return folder_ + "/usb-" + ids + serial_;
}

std::string FakeDevice::socket_file() const { return stem() + ".sock"; }

std::u16string FakeDevice::path() const { return usb_interface_path({vendor_, product_, serial_}); }

// The temporary stream truncates the file and closes at the end of the statement, so the side file
// is complete when the call returns.
void FakeDevice::set_device_id(const std::string& id) { std::ofstream(stem() + ".1284", std::ios::binary) << id; }

// The lock is needed because run reads answers_ on the device thread. Answers are checked in the
// order they were added.
void FakeDevice::answer(std::string request, std::string reply) {
  std::lock_guard lock(mutex_);
  answers_.emplace_back(std::move(request), std::move(reply));
}

// MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A short or failed
// send on any connection throws.
void FakeDevice::send(const std::string& bytes) {
  std::lock_guard lock(mutex_);
  for (int fd : connections_)
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("fake device: send failed");
}

void FakeDevice::plug() {
  // Plugging an already plugged device does nothing.
  if (thread_.joinable()) return;
  std::string scratch = folder_ + "/plugging-" + serial_;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The test is >= because sun_path must also hold the terminating NUL, which the zeroed address
  // supplies.
  if (scratch.size() >= sizeof address.sun_path) throw std::runtime_error("fake device: folder path too long");
  std::copy(scratch.begin(), scratch.end(), address.sun_path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Removes a scratch socket left behind by an earlier plug, because bind fails on a path that
  // already exists.
  unlink(scratch.c_str());
  // listen comes before rename, so any client that finds the socket file can connect at once.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
      rename(scratch.c_str(), socket_file().c_str()) != 0)
    throw std::runtime_error("fake device: cannot listen");
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  // stop_fd_ is created before the thread starts. unplug writes to it to wake the thread's poll.
  thread_ = std::thread([this, fd] { run(fd, stop_fd_); });
}

void FakeDevice::unplug() {
  // A device that is not plugged does nothing, so the destructor is harmless after an explicit
  // unplug.
  if (!thread_.joinable()) return;
  // Unlinking first makes new opens fail while the thread still runs. The eventfd write then wakes
  // poll, and join waits for the thread to close every socket before stop_fd_ is closed.
  unlink(socket_file().c_str());
  std::uint64_t one = 1;
  if (write(stop_fd_, &one, sizeof one) != sizeof one) std::abort();
  thread_.join();
  close(stop_fd_);
}

void FakeDevice::run(int listen_fd, int stop_fd) {
  for (;;) {
    // The poll set is rebuilt on each pass: slot 0 is stop, slot 1 is the listener, and slots 2
    // onward are the connections.
    std::vector<pollfd> fds{{stop_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}};
    {
      std::lock_guard lock(mutex_);
      for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
    }
    // Under EINTR every revents stays zero, so the pass does nothing and the loop polls again. Any
    // other poll error ends the thread.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;
    std::unique_lock lock(mutex_);
    if (fds[1].revents & POLLIN) {
      int connection = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        connections_.push_back(connection);
        // connection_count_ only grows, so wait_connections also counts connections that have
        // since closed.
        ++connection_count_;
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      char buffer[64 * 1024];
      ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, 0);
      // Zero means the peer closed and negative means an error; either way the connection is
      // closed and dropped.
      if (got <= 0) {
        close(fds[i].fd);
        std::erase(connections_, fds[i].fd);
        continue;
      }
      received_.append(buffer, static_cast<std::size_t>(got));
      // Bytes are kept for matching only while some answer is registered. pending_ is shared by
      // all connections.
      if (!answers_.empty()) pending_.append(buffer, static_cast<std::size_t>(got));
      // Suppose the answers hold "A" with reply "x" and pending_ is "zA". Then find returns 1,
      // erase clears "zA", and "x" goes back on the connection that brought the bytes.
      for (const auto& [request, reply] : answers_) {
        auto at = pending_.find(request);
        if (at == std::string::npos) continue;
        pending_.erase(0, at + request.size());
        if (::send(fds[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    // Waiters are woken after every pass and re-check their own conditions.
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  for (int fd : connections_) close(fd);
  connections_.clear();
  close(listen_fd);
}

std::string FakeDevice::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool FakeDevice::wait_received(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

bool FakeDevice::wait_connections(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return connection_count_ >= count; });
}
