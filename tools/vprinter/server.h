// The printer's transports and control channel in one poll loop: TCP, the virtual
// USB device, and the control socket; replies sent after their delay; power off
// and on closing and reopening the transports.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/vprinter/printer.h"

namespace orvena::vprinter {

struct ServerOptions {
  std::optional<std::string> tcp;  // "ADDR:PORT"
  std::optional<std::string> usb_dir;
  std::string ctl_path;            // empty: no control socket
  std::string device_id;           // the .1284 text of the USB device
  std::string netbios_name;        // non-empty: answer NetBIOS node status on UDP 137 of the TCP address
};

// Parses "ADDR:PORT" (IPv4, port 0-65535); false when it is not one.
bool parse_tcp_address(const std::string& text, std::string& address, int& port);

class Server {
 public:
  Server(Printer& printer, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listeners; an empty text on success, else what failed.
  std::string start();
  // Serves until SIGINT or SIGTERM (blocked and read through a signal descriptor).
  void run();

  int tcp_port() const { return tcp_port_; }
  std::string usb_socket_path() const;

 private:
  struct Connection {
    int fd = -1;
    std::string kind;  // "tcp", "usb" or "ctl"
    std::unique_ptr<Session> session;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> replies;
    std::string control_input;
  };

  std::string open_tcp();
  std::string open_usb();
  std::string open_control();
  std::string open_netbios();
  void answer_node_status();
  void close_transports();
  void open_transports();
  // A firmware restart: the transports go for ms milliseconds, then come back.
  void restart(int ms);
  void finish_restart();
  void accept_on(int listen_fd, const std::string& kind);
  void read_from(Connection& connection);
  void handle_control_line(Connection& connection, const std::string& line);
  bool held(const Connection& connection) const;
  void send_due_replies();
  void drop(int fd);
  void power(bool on);
  int poll_timeout_ms() const;

  Printer& printer_;
  ServerOptions options_;
  int tcp_listen_ = -1;
  int tcp_port_ = 0;
  std::string tcp_address_;
  int usb_listen_ = -1;
  int ctl_listen_ = -1;
  int netbios_fd_ = -1;
  int signal_fd_ = -1;
  bool powered_ = true;
  std::optional<std::chrono::steady_clock::time_point> restart_due_;
  int next_session_ = 1;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace orvena::vprinter
