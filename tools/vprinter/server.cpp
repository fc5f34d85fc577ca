// Poll loop, listeners, connections and the control protocol.
#include "tools/vprinter/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/net/netbios-wire.h"

namespace orvena::vprinter {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno when called, so it must come straight after the failing call.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// A listening Unix stream socket at path, mode 0600 (only our user may connect). It
// is made under a passing name and renamed once it listens: a peer that sees the name
// can connect at once (a plugged-in device is usable as soon as it shows).
int listen_unix(const std::string& path, std::string& error) {
  // The socket is bound under path + ".new" and then renamed. Any stale file of the temporary name
  // is unlinked first, so bind does not fail on a leftover.
  const std::string passing = path + ".new";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit together with its terminating null, hence >=.
  if (passing.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    return -1;
  }
  std::memcpy(addr.sun_path, passing.c_str(), passing.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno_text("socket");
    return -1;
  }
  ::unlink(passing.c_str());
  // The steps run in order and stop at the first failure. The temporary name is then removed and
  // the fd closed. The error text says "bind" whichever step failed.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || fchmod(fd, 0600) != 0 ||
      chmod(passing.c_str(), 0600) != 0 || listen(fd, 16) != 0 || rename(passing.c_str(), path.c_str()) != 0) {
    error = errno_text("bind " + path);
    ::unlink(passing.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the peer of a Unix socket runs as our user (or as root).
bool peer_is_trusted(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // If the credentials cannot be read, the peer is refused.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == geteuid() || cred.uid == 0;
}

// Retries after EINTR. On EAGAIN it waits up to one second for the socket to become writable. Any
// other error, or a zero-byte send, gives up on the rest without reporting it.
void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A peer that reads nothing for a second loses the rest of its reply.
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) == 1) continue;
      return;
    }
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

char hex_digit(int v) { return "0123456789ABCDEF"[v & 15]; }

// Four uppercase hex digits of the low 16 bits, so 0x1A2B gives "1A2B"; hex_digit masks each
// shifted value to one digit.
std::string hex4(unsigned value) {
  return {hex_digit(static_cast<int>(value >> 12)), hex_digit(static_cast<int>(value >> 8)),
          hex_digit(static_cast<int>(value >> 4)), hex_digit(static_cast<int>(value))};
}

}  // namespace

bool parse_tcp_address(const std::string& text, std::string& address, int& port) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  address = text.substr(0, colon);
  std::string digits = text.substr(colon + 1);
  in_addr probe{};
  if (inet_pton(AF_INET, address.c_str(), &probe) != 1) return false;
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  port = std::stoi(digits);
  return port <= 65535;
}

Server::Server(Printer& printer, ServerOptions options) : printer_(printer), options_(std::move(options)) {}

// Printer connections are closed by close_transports; the remaining ones, such as control
// connections, are closed here.
Server::~Server() {
  close_transports();
  if (ctl_listen_ >= 0) {
    ::close(ctl_listen_);
    ::unlink(options_.ctl_path.c_str());
  }
  for (auto& c : connections_) ::close(c->fd);
  if (signal_fd_ >= 0) ::close(signal_fd_);
}

// Returns empty without a USB directory. With directory "/d", ids 0x1A2B and 0x0010 and serial
// "S1", the path is "/d/usb-1A2B-0010-S1.sock".
std::string Server::usb_socket_path() const {
  if (!options_.usb_dir) return {};
  const PrinterConfig& config = printer_.config();
  return *options_.usb_dir + "/usb-" + hex4(config.vendor_id) + "-" + hex4(config.product_id) + "-" + config.serial +
         ".sock";
}

// tcp_port_ is filled from the parsed port only on the first open. After bind it holds the actual
// port, so a request for port 0 keeps the same kernel-chosen port when the transports reopen.
std::string Server::open_tcp() {
  int port = 0;
  if (!parse_tcp_address(*options_.tcp, tcp_address_, port)) return "bad TCP address \"" + *options_.tcp + "\"";
  if (tcp_port_ == 0) tcp_port_ = port;  // after a power cycle, the port it had
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno_text("socket");
  int one = 1;
  // Lets the port be bound again right after a power cycle, while old connections still linger.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(tcp_port_));
  inet_pton(AF_INET, tcp_address_.c_str(), &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    std::string error = errno_text("bind " + *options_.tcp);
    ::close(fd);
    return error;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  tcp_port_ = ntohs(addr.sin_port);
  tcp_listen_ = fd;
  return {};
}

std::string Server::open_usb() {
  std::string error;
  std::string path = usb_socket_path();
  // Replaces the five-character ".sock" suffix with ".1284" for the device-id file.
  std::string id_path = path.substr(0, path.size() - 5) + ".1284";
  {
    std::ofstream id(id_path, std::ios::trunc);
    id << options_.device_id;
    if (!id) return "cannot write " + id_path;
  }
  // The socket appears last: its presence is what says the device is plugged in.
  usb_listen_ = listen_unix(path, error);
  // Without a socket, the id file is removed too, so no half-present device is left behind.
  if (usb_listen_ < 0) ::unlink(id_path.c_str());
  return error;
}

std::string Server::open_control() {
  std::string error;
  ctl_listen_ = listen_unix(options_.ctl_path, error);
  return error;
}

std::string Server::open_netbios() {
  // Binds port 137 on the same address as the TCP listener, without blocking, so a read in the
  // poll loop never stalls it.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno_text("socket");
  // A NetBIOS name server of the same host (nmbd) may bind the wildcard address too.
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(orvena::net::kNetbiosNameServicePort);
  inet_pton(AF_INET, tcp_address_.c_str(), &addr.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string error = errno_text("bind UDP " + tcp_address_ + ":137");
    ::close(fd);
    return error;
  }
  netbios_fd_ = fd;
  return {};
}

// The printer's name table as a card printer's network interface gives it: its name
// as workstation and file server, and the workgroup.
void Server::answer_node_status() {
  // Reads one datagram per wakeup. Anything that is not a node status request is ignored without a
  // reply.
  std::uint8_t request[1500];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  ssize_t n = recvfrom(netbios_fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  if (n <= 0) return;
  std::optional<std::uint16_t> transaction =
      orvena::net::read_node_status_request(request, static_cast<std::size_t>(n));
  if (!transaction) return;
  // The six bytes are 0x02, 0x00 and then the four bytes of the listening IPv4 address in network
  // order.
  std::array<std::uint8_t, 6> mac{0x02, 0x00};
  in_addr own{};
  inet_pton(AF_INET, tcp_address_.c_str(), &own);
  std::memcpy(&mac[2], &own.s_addr, 4);
  std::vector<orvena::net::NetbiosName> names{{options_.netbios_name, 0x00, 0x0400},
                                              {options_.netbios_name, 0x20, 0x0400},
                                              {"WORKGROUP", 0x00, orvena::net::kNetbiosGroupFlag | 0x0400}};
  std::vector<std::uint8_t> reply = orvena::net::node_status_response(*transaction, names, mac);
  sendto(netbios_fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_length);
}

// SIGINT and SIGTERM are blocked and delivered through signalfd, so run sees them as a readable
// descriptor. start returns the first failure, and whatever it opened before that failure stays
// open for the destructor to close.
std::string Server::start() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &mask, nullptr) != 0) return errno_text("sigprocmask");
  signal_fd_ = signalfd(-1, &mask, SFD_CLOEXEC);
  if (signal_fd_ < 0) return errno_text("signalfd");
  if (options_.tcp) {
    if (std::string e = open_tcp(); !e.empty()) return e;
  }
  if (options_.usb_dir) {
    if (std::string e = open_usb(); !e.empty()) return e;
  }
  if (!options_.netbios_name.empty() && options_.tcp) {
    if (std::string e = open_netbios(); !e.empty()) return e;
  }
  if (!options_.ctl_path.empty()) {
    if (std::string e = open_control(); !e.empty()) return e;
  }
  return {};
}

// Printer connections are dropped; control connections stay. Their fds are collected first,
// because drop erases from connections_ and would upset the loop.
void Server::close_transports() {
  if (tcp_listen_ >= 0) ::close(tcp_listen_);
  tcp_listen_ = -1;
  if (netbios_fd_ >= 0) ::close(netbios_fd_);
  netbios_fd_ = -1;
  if (usb_listen_ >= 0) {
    ::close(usb_listen_);
    std::string path = usb_socket_path();
    ::unlink(path.c_str());
    ::unlink((path.substr(0, path.size() - 5) + ".1284").c_str());
  }
  usb_listen_ = -1;
  std::vector<int> printer_fds;
  for (auto& c : connections_) {
    if (c->kind != "ctl") printer_fds.push_back(c->fd);
  }
  for (int fd : printer_fds) drop(fd);
}

void Server::open_transports() {
  // Errors are ignored here, unlike in start; a transport that fails to reopen simply stays
  // closed.
  if (options_.tcp) open_tcp();
  if (options_.tcp && !options_.netbios_name.empty()) open_netbios();
  if (options_.usb_dir) open_usb();
}

// A repeated request for the current state does nothing. Either change cancels a pending restart.
void Server::power(bool on) {
  if (on == powered_) return;
  powered_ = on;
  restart_due_.reset();
  if (!on) {
    close_transports();
    printer_.power_off();
    return;
  }
  open_transports();
}

// A restarting printer is away as a switched-off one is: the host sees the USB device
// unplugged and TCP refused until it is back.
void Server::restart(int ms) {
  close_transports();
  restart_due_ = Clock::now() + std::chrono::milliseconds(ms);
}

// Transports reopen only while powered on. A power-off during the restart leaves them closed until
// power returns.
void Server::finish_restart() {
  restart_due_.reset();
  printer_.restarted();
  if (powered_) open_transports();
}

void Server::accept_on(int listen_fd, const std::string& kind) {
  // Accepted sockets are non-blocking, which is why send_all has to handle EAGAIN.
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  if (kind == "ctl" && !peer_is_trusted(fd)) {
    send_all(fd, "error: not allowed\n");
    ::close(fd);
    return;
  }
  if (kind == "tcp") {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  connection->kind = kind;
  // Each printer connection gets its own Session with a rising id; control connections have none.
  if (kind != "ctl") connection->session = std::make_unique<Session>(next_session_++, kind);
  connections_.push_back(std::move(connection));
}

// Destroys the Connection, so any reference to it held by the caller must not be used afterwards.
void Server::drop(int fd) {
  ::close(fd);
  std::erase_if(connections_, [fd](const std::unique_ptr<Connection>& c) { return c->fd == fd; });
}

void Server::read_from(Connection& connection) {
  // One 256 KiB buffer is shared by every call; received bytes are consumed before the next recv.
  static std::vector<std::uint8_t> buffer(1 << 18);
  ssize_t n = ::recv(connection.fd, buffer.data(), buffer.size(), 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    drop(connection.fd);
    return;
  }
  if (connection.kind == "ctl") {
    connection.control_input.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    // A control line that grows past 4096 bytes without a newline drops the connection.
    if (connection.control_input.size() > 4096) {
      drop(connection.fd);
      return;
    }
    std::size_t eol;
    while ((eol = connection.control_input.find('\n')) != std::string::npos) {
      std::string line = connection.control_input.substr(0, eol);
      connection.control_input.erase(0, eol + 1);
      handle_control_line(connection, line);
    }
    return;
  }
  auto now = Clock::now();
  for (Outgoing& reply : printer_.receive(*connection.session, {buffer.data(), static_cast<std::size_t>(n)})) {
    // Due times never decrease within a connection, so replies keep their order: after a reply due
    // at t + 500 ms, a reply with no delay is also due at t + 500 ms.
    auto due = now + std::chrono::milliseconds(reply.delay_ms);
    if (!connection.replies.empty()) due = std::max(due, connection.replies.back().first);
    connection.replies.emplace_back(due, std::move(reply.bytes));
  }
  // Drops every connection, this one too: nothing of it may be used after this.
  if (std::optional<int> ms = printer_.take_restart_request()) restart(*ms);
}

void Server::handle_control_line(Connection& connection, const std::string& line) {
  if (line == "status") {
    std::string state = printer_.status_json();
    const auto downloads_held = std::count_if(connections_.begin(), connections_.end(),
                                              [this](const std::unique_ptr<Connection>& c) { return held(*c); });
    // The count is inserted before the last character of the state text, inside the closing brace
    // of the object.
    state.insert(state.size() - 1, ",\"downloads_held\":" + std::to_string(downloads_held));
    send_all(connection.fd, state + "\n");
    return;
  }
  std::string error = printer_.faults().apply(line);
  // A fault command may ask for power on or off; any request other than "on" switches the power
  // off.
  if (std::string request = printer_.faults().take_power_request(); !request.empty()) power(request == "on");
  send_all(connection.fd, error.empty() ? "ok\n" : "error: " + error + "\n");
}

// A stalled printer stops taking bytes in the middle of a download (a panel or a firmware
// image): the host's write fills the connection and waits. Queries still get through.
bool Server::held(const Connection& connection) const {
  // A held connection is left out of the poll set, so its bytes wait in the kernel buffer until
  // the stall ends or the block finishes.
  return printer_.faults().stalled() && connection.session && connection.session->block.has_value();
}

// Sends, in order, every reply that is due for each connection and keeps the later ones queued.
void Server::send_due_replies() {
  auto now = Clock::now();
  for (auto& c : connections_) {
    while (!c->replies.empty() && c->replies.front().first <= now) {
      send_all(c->fd, c->replies.front().second);
      c->replies.pop_front();
    }
  }
}

// Returns -1 (wait indefinitely) when nothing is pending. One millisecond is added so poll does
// not wake just before the time is due, and the wait is clamped to 0–60000 ms.
int Server::poll_timeout_ms() const {
  std::optional<Clock::time_point> next = restart_due_;
  for (const auto& c : connections_) {
    if (!c->replies.empty() && (!next || c->replies.front().first < *next)) next = c->replies.front().first;
  }
  if (!next) return -1;
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms + 1, 0, 60000));
}

// The poll set is rebuilt on every pass, because listeners and connections open, close or become
// held between passes. Index 0 is always the signal descriptor.
void Server::run() {
  while (true) {
    std::vector<pollfd> fds;
    fds.push_back({signal_fd_, POLLIN, 0});
    for (int fd : {tcp_listen_, usb_listen_, ctl_listen_, netbios_fd_}) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    for (auto& c : connections_) {
      if (!held(*c)) fds.push_back({c->fd, POLLIN, 0});
    }
    int ready = ::poll(fds.data(), fds.size(), poll_timeout_ms());
    if (ready < 0 && errno != EINTR) return;
    // A due restart is finished, and due replies are sent, even when poll timed out without any
    // ready descriptor.
    if (restart_due_ && Clock::now() >= *restart_due_) finish_restart();
    send_due_replies();
    if (ready <= 0) continue;
    if (fds[0].revents) return;  // SIGINT or SIGTERM
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      int fd = fds[i].fd;
      if (fd == tcp_listen_) accept_on(fd, "tcp");
      else if (fd == usb_listen_) accept_on(fd, "usb");
      else if (fd == ctl_listen_) accept_on(fd, "ctl");
      else if (fd == netbios_fd_)
        answer_node_status();
      else {
        // Each connection is looked up by fd, because an earlier read in this pass may already
        // have dropped it, for example by starting a restart.
        auto it = std::find_if(connections_.begin(), connections_.end(),
                               [fd](const std::unique_ptr<Connection>& c) { return c->fd == fd; });
        if (it != connections_.end()) read_from(**it);
      }
    }
    send_due_replies();
  }
}

}  // namespace orvena::vprinter
