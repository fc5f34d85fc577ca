// The RPC socket: accepts each connection itself so that the peer's credentials
// (SO_PEERCRED) are known, then gives the connection to gRPC. Calls name their
// connection in their peer text ("fd:N"), which maps back to the credentials.
// Each client process is watched through a pidfd on the same poll loop.
#include <grpcpp/server.h>
#include <grpcpp/server_context.h>
#include <grpcpp/server_posix.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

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
  for (auto& [pid, fd] : clients_) close(fd);
  clients_.clear();
}

namespace {
// How long the socket is left alone after an accept failed for want of resources.
constexpr auto kAcceptPause = std::chrono::milliseconds(250);
}  // namespace

void Listener::accept_loop() {
  std::vector<pollfd> fds;
  std::vector<pid_t> pids;
  for (;;) {
    // While accepting is paused the socket is not polled: a pending connection
    // would wake the loop at once again and again.
    const auto now = std::chrono::steady_clock::now();
    const bool paused = now < accept_paused_until_;
    const int timeout = paused ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                                      accept_paused_until_ - now)
                                                      .count())
                               : -1;
    fds = {{paused ? -1 : listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    pids.clear();
    for (const auto& [pid, fd] : clients_) {
      fds.push_back({fd, POLLIN, 0});
      pids.push_back(pid);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      log_line("listener: poll failed: %s", std::strerror(errno));
      return;
    }
    if (fds[1].revents) return;
    // A pidfd turns readable when its process has ended.
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (!fds[i + 2].revents) continue;
      close(clients_[pids[i]]);
      clients_.erase(pids[i]);
      if (client_exit_) client_exit_(pids[i]);
    }
    if (fds[0].revents) accept_connection();
  }
}

void Listener::accept_connection() {
  const uid_t own_uid = geteuid();
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The connection stays in the backlog until descriptors are free again.
      if (!accept_failing_)
        log_line("listener: cannot accept a connection: %s; pausing new connections", std::strerror(errno));
      accept_failing_ = true;
      accept_paused_until_ = std::chrono::steady_clock::now() + kAcceptPause;
    }
    return;
  }
  if (accept_failing_) log_line("listener: accepting connections again");
  accept_failing_ = false;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    close(fd);
    return;
  }
  {
    std::lock_guard guard(lock_);
    peers_[fd] = PeerIdentity{cred.uid, cred.pid, cred.uid == 0 || cred.uid == own_uid};
  }
  if (cred.pid != getpid()) watch_client(cred.pid);
  grpc::AddInsecureChannelFromFd(server_, fd);
}

void Listener::watch_client(pid_t pid) {
  if (clients_.count(pid)) return;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    clients_[pid] = fd;
  } else if (errno == ESRCH && client_exit_) {
    client_exit_(pid);  // gone already
  }
}

PeerIdentity Listener::identify(const grpc::ServerContext& call) const {
  if (is_in_process_call(call)) return PeerIdentity{geteuid(), getpid(), true};
  const std::string peer = call.peer();
  if (peer.rfind("fd:", 0) == 0) {
    int fd = std::atoi(peer.c_str() + 3);
    std::lock_guard guard(lock_);
    auto it = peers_.find(fd);
    if (it != peers_.end()) return it->second;
  }
  return PeerIdentity{};
}

}  // namespace orvena::spoold
