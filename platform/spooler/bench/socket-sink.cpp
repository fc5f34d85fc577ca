// The benchmark's TCP sink: one thread polls the listener and every connection,
// drains what comes, and files each connection as an Arrival when its peer ends it.
#include "platform/spooler/bench/socket-sink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/spooler/bench/job-payload.h"

namespace orvena::spooler::bench {

namespace {

constexpr std::size_t kReadSize = 256 * 1024;

std::runtime_error socket_failure(const std::string& what) {
  return std::runtime_error("sink: " + what + ": " + std::strerror(errno));
}

// A connection being read.
struct Connection {
  int fd = -1;
  JobReader reader;
  Clock::time_point first_byte{};
};

}  // namespace

SocketSink::SocketSink(const std::string& address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
    throw std::runtime_error("sink: \"" + address + "\" is no IPv4 address");
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw socket_failure("socket");
  int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = sizeof where;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    auto failure = socket_failure("listening on " + address + ":" + std::to_string(port));
    close(listener_);
    throw failure;
  }
  port_ = ntohs(where.sin_port);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    auto failure = socket_failure("eventfd");
    close(listener_);
    throw failure;
  }
  thread_ = std::thread([this] { serve(); });
}

SocketSink::~SocketSink() {
  std::uint64_t one = 1;
  if (write(wake_, &one, sizeof one) != sizeof one) std::terminate();  // the thread would never end
  thread_.join();
  close(wake_);
  close(listener_);
}

void SocketSink::clear() {
  std::lock_guard guard(lock_);
  ended_.clear();
}

bool SocketSink::wait_for_arrivals(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  return arrived_.wait_for(guard, timeout, [&] { return ended_.size() >= count; });
}

std::vector<Arrival> SocketSink::arrivals() const {
  std::lock_guard guard(lock_);
  return ended_;
}

void SocketSink::serve() {
  std::vector<Connection> open;
  std::vector<char> buffer(kReadSize);
  std::vector<pollfd> watched;
  for (;;) {
    watched.assign({{wake_, POLLIN, 0}, {listener_, POLLIN, 0}});
    for (const auto& c : open) watched.push_back({c.fd, POLLIN, 0});
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::terminate();  // poll fails only on a programming error here
    }
    if (watched[0].revents) break;
    if (watched[1].revents & POLLIN) {
      int fd;
      while ((fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) open.push_back({fd});
    }
    // Newly accepted connections have no slot in `watched` yet; they are polled next round.
    for (std::size_t i = 0; i + 2 < watched.size(); ++i) {
      if (!watched[i + 2].revents) continue;
      Connection& c = open[i];
      ssize_t n;
      while ((n = recv(c.fd, buffer.data(), buffer.size(), 0)) > 0) {
        if (c.reader.bytes() == 0) c.first_byte = Clock::now();
        c.reader.take(buffer.data(), static_cast<std::size_t>(n));
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // The peer ended its data (or the connection broke): the job is what came.
      Arrival arrival{c.reader.job(), c.reader.bytes(), c.reader.pattern_ok(), c.first_byte, Clock::now()};
      close(c.fd);
      c.fd = -1;
      std::lock_guard guard(lock_);
      ended_.push_back(arrival);
      arrived_.notify_all();
    }
    std::erase_if(open, [](const Connection& c) { return c.fd < 0; });
  }
  for (auto& c : open) close(c.fd);
}

}  // namespace orvena::spooler::bench
