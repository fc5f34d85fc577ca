// The thread behind every device watch: poll the source descriptor and a stop
// descriptor, run the callback when the source is readable, end on request.
#include "platform/usb/usb-private.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace orvena::usb {

WatchThread::WatchThread(UniqueFd source, std::function<void()> on_readable)
    : source_(std::move(source)), stop_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), on_readable_(std::move(on_readable)) {
  if (stop_.get() < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  thread_ = std::thread([this] { run(); });
}

WatchThread::~WatchThread() {
  std::uint64_t one = 1;
  while (write(stop_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void WatchThread::run() {
  for (;;) {
    pollfd fds[2] = {{source_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (fds[0].revents & POLLIN) on_readable_();
    // The source is gone (a watched folder removed): nothing more will come.
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
  }
}

}  // namespace orvena::usb
