// Reads and writes on an open device file: requests queue per direction, are tried at
// once and otherwise finished by the file's I/O thread when the device is ready;
// completion fills the OVERLAPPED and sets its event, or wakes the blocked caller.
#include "platform/kernel/sync.h"
#include "platform/usb/usb-private.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace orvena::usb {
namespace {

// A failed request's status word: the Win32 code with the customer bit of an NTSTATUS
// error set, so it can never read as success or as STATUS_PENDING.
constexpr ULONG_PTR failed_status_bits = 0xE0000000;

ULONG_PTR status_of(DWORD error) { return error == ERROR_SUCCESS ? 0 : failed_status_bits | error; }
DWORD error_of(ULONG_PTR status) { return status == 0 ? ERROR_SUCCESS : static_cast<DWORD>(status & 0xFFFF); }

// The status word is written by the I/O thread and read by callers without a lock.
std::atomic_ref<ULONG_PTR> status_word(OVERLAPPED& overlapped) { return std::atomic_ref(overlapped.Internal); }

}  // namespace

IoState::IoState(std::unique_ptr<Backend> backend, Device device, UniqueFd fd, bool overlapped)
    : backend_(std::move(backend)),
      device_(std::move(device)),
      fd_(std::move(fd)),
      overlapped_(overlapped),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([this] { run(); });
}

IoState::~IoState() { close(); }

void IoState::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Asynchronous requests are dropped untouched: their OVERLAPPED, buffer and event
    // may already be gone. Blocking callers are still waiting and hear of it.
    for (auto* queue : {&reads_, &writes_}) {
      for (const auto& request : *queue)
        if (request.blocking) complete(request, ERROR_OPERATION_ABORTED);
      queue->clear();
    }
  }
  completed_.notify_all();
  wake_thread();
  thread_.join();
  wake_.reset();
  fd_.reset();
}

void IoState::wake_thread() {
  std::uint64_t one = 1;
  while (write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Called with the lock held.
void IoState::complete(const Request& request, DWORD error) {
  if (request.overlapped) {
    request.overlapped->InternalHigh = request.done;
    status_word(*request.overlapped).store(status_of(error), std::memory_order_release);
    if (request.overlapped->hEvent) SetEvent(request.overlapped->hEvent);
  }
  if (request.blocking) {
    request.blocking->finished = true;
    request.blocking->error = error;
    request.blocking->bytes = request.done;
  }
  completed_.notify_all();
}

// Called with the lock held: the device has gone, and so does every request.
void IoState::disconnect() {
  disconnected_ = true;
  for (auto* queue : {&reads_, &writes_}) {
    for (const auto& request : *queue) complete(request, ERROR_DEVICE_NOT_CONNECTED);
    queue->clear();
  }
}

// Called with the lock held: moves the oldest read and write on as far as the device
// allows without blocking. A read ends with the first bytes; a write when all are taken.
void IoState::progress() {
  while (!reads_.empty() && !disconnected_) {
    auto& request = reads_.front();
    ssize_t got = backend_->read_some(fd_.get(), request.buffer, request.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    DWORD error = got > 0 ? ERROR_SUCCESS : transfer_error(errno);
    if (error == ERROR_DEVICE_NOT_CONNECTED) {
      disconnect();
      break;
    }
    request.done = got > 0 ? static_cast<DWORD>(got) : 0;
    complete(request, error);
    reads_.pop_front();
  }
  while (!writes_.empty() && !disconnected_) {
    auto& request = writes_.front();
    ssize_t put = backend_->write_some(fd_.get(), request.buffer + request.done, request.size - request.done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) break;
    DWORD error = put >= 0 ? ERROR_SUCCESS : transfer_error(errno);
    if (error == ERROR_DEVICE_NOT_CONNECTED) {
      disconnect();
      break;
    }
    if (put > 0) request.done += static_cast<DWORD>(put);
    if (error == ERROR_SUCCESS && request.done < request.size) continue;
    complete(request, error);
    writes_.pop_front();
  }
}

void IoState::run() {
  for (;;) {
    short events = 0;
    bool watched = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      watched = !disconnected_;
      if (watched) events = static_cast<short>((reads_.empty() ? 0 : POLLIN) | (writes_.empty() ? 0 : POLLOUT));
    }
    // An idle device is still watched for its hang-up (reported whatever the events),
    // so that a handle whose printer was unplugged says so before the next request.
    pollfd fds[2] = {{watched ? fd_.get() : -1, events, 0}, {wake_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) {
      std::uint64_t count;
      while (read(wake_.get(), &count, sizeof count) > 0) {
      }
    }
    if (fds[0].revents) {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      progress();
      // A hang-up that no request took notice of (none was waiting) ends the device here.
      if ((fds[0].revents & (POLLHUP | POLLERR)) && reads_.empty() && writes_.empty()) disconnect();
    }
  }
}

BOOL IoState::transfer(bool is_read, BYTE* buffer, DWORD size, LPDWORD done, LPOVERLAPPED overlapped) {
  if (overlapped_ && !overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (done) *done = 0;
  // On a handle opened without FILE_FLAG_OVERLAPPED every request blocks; an OVERLAPPED
  // given there is still filled in and its event set, as on Windows.
  Blocking blocking;
  bool asynchronous = overlapped_;
  Request request{buffer, size, 0, overlapped, asynchronous ? nullptr : &blocking, std::this_thread::get_id()};
  std::unique_lock lock(mutex_);
  if (closed_) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped) {
    overlapped->InternalHigh = 0;
    status_word(*overlapped).store(STATUS_PENDING, std::memory_order_relaxed);
    if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
  }
  auto& queue = is_read ? reads_ : writes_;
  if (disconnected_ || size == 0) {
    complete(request, disconnected_ ? ERROR_DEVICE_NOT_CONNECTED : ERROR_SUCCESS);
  } else {
    queue.push_back(request);
    // Only a request at the head can move now; the others wait their turn.
    if (queue.size() == 1) progress();
  }
  if (asynchronous) {
    ULONG_PTR status = status_word(*overlapped).load(std::memory_order_acquire);
    if (status == STATUS_PENDING) {
      lock.unlock();
      wake_thread();
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    if (done) *done = static_cast<DWORD>(overlapped->InternalHigh);
    if (status != 0) SetLastError(error_of(status));
    return status == 0;
  }
  if (!blocking.finished) wake_thread();
  completed_.wait(lock, [&] { return blocking.finished; });
  if (done) *done = blocking.bytes;
  if (blocking.error != ERROR_SUCCESS) SetLastError(blocking.error);
  return blocking.error == ERROR_SUCCESS;
}

BOOL IoState::overlapped_result(LPOVERLAPPED overlapped, LPDWORD done, BOOL wait) {
  auto pending = [&] { return status_word(*overlapped).load(std::memory_order_acquire) == STATUS_PENDING; };
  if (pending()) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    std::unique_lock lock(mutex_);
    completed_.wait(lock, [&] { return closed_ || !pending(); });
    if (pending()) {  // the handle was closed under the request
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
  }
  if (done) *done = static_cast<DWORD>(overlapped->InternalHigh);
  ULONG_PTR status = status_word(*overlapped).load(std::memory_order_acquire);
  if (status != 0) SetLastError(error_of(status));
  return status == 0;
}

BOOL IoState::cancel_for_calling_thread() {
  std::lock_guard lock(mutex_);
  auto caller = std::this_thread::get_id();
  for (auto* queue : {&reads_, &writes_}) {
    std::erase_if(*queue, [&](const Request& request) {
      if (request.issuer != caller) return false;
      complete(request, ERROR_OPERATION_ABORTED);
      return true;
    });
  }
  return TRUE;
}

}  // namespace orvena::usb

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read, LPOVERLAPPED overlapped) {
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    DWORD access = 0;
    auto state = orvena::usb::find_device_file(file, &access);
    if (!state) return FALSE;
    if (!(access & GENERIC_READ) || (!buffer && bytes_to_read)) {
      SetLastError(!(access & GENERIC_READ) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return state->transfer(true, static_cast<BYTE*>(buffer), bytes_to_read, bytes_read, overlapped);
  });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes_to_write, LPDWORD bytes_written, LPOVERLAPPED overlapped) {
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    DWORD access = 0;
    auto state = orvena::usb::find_device_file(file, &access);
    if (!state) return FALSE;
    if (!(access & GENERIC_WRITE) || (!buffer && bytes_to_write)) {
      SetLastError(!(access & GENERIC_WRITE) ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Writes only read from the buffer; the request type is shared with reads.
    auto* bytes = const_cast<BYTE*>(static_cast<const BYTE*>(buffer));
    return state->transfer(false, bytes, bytes_to_write, bytes_written, overlapped);
  });
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes_transferred, BOOL wait) {
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    auto state = orvena::usb::find_device_file(file);
    if (!state) return FALSE;
    if (!overlapped) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    return state->overlapped_result(overlapped, bytes_transferred, wait);
  });
}

BOOL CancelIo(HANDLE file) {
  return orvena::kernel::no_throw(BOOL{FALSE}, [&]() -> BOOL {
    auto state = orvena::usb::find_device_file(file);
    return state ? state->cancel_for_calling_thread() : FALSE;
  });
}
