// The RPC socket: accepts each connection itself so that the peer's credentials
// (SO_PEERCRED) are known, then gives the connection to gRPC. Calls name their
// connection in their peer text ("fd:N"), which maps back to the credentials.
#include <grpcpp/server.h>
#include <grpcpp/server_posix.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/spooler/spoold-engine.h"

namespace orvena::spoold {

Listener::~Listener() { stop(); }

bool Listener::start(const std::string& path, grpc::Server* server, std::string& error) {
  server_ = server;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || wake_fd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  unlink(path.c_str());
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_fd_, 128) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    return false;
  }
  // Every local user may connect; what each may do is decided per call.
  chmod(path.c_str(), 0666);
  thread_ = std::thread([this] { accept_loop(); });
  return true;
}

void Listener::stop() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) log_line("listener: wake failed: %s", std::strerror(errno));
    thread_.join();
  }
  if (listen_fd_ >= 0) close(listen_fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
  listen_fd_ = wake_fd_ = -1;
}

void Listener::accept_loop() {
  const uid_t own_uid = geteuid();
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log_line("listener: poll failed: %s", std::strerror(errno));
      return;
    }
    if (fds[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
      close(fd);
      continue;
    }
    {
      std::lock_guard guard(lock_);
      peers_[fd] = PeerIdentity{cred.uid, cred.pid, cred.uid == 0 || cred.uid == own_uid};
    }
    grpc::AddInsecureChannelFromFd(server_, fd);
  }
}

PeerIdentity Listener::identify(const std::string& peer) const {
  if (peer.rfind("fd:", 0) == 0) {
    int fd = std::atoi(peer.c_str() + 3);
    std::lock_guard guard(lock_);
    auto it = peers_.find(fd);
    if (it != peers_.end()) return it->second;
  }
  return PeerIdentity{};
}

}  // namespace orvena::spoold
