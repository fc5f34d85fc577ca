// The port's TCP connection: opening it (non-blocking, no Nagle, keep-alive),
// waiting for it to become writable or readable, and closing it.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/base/win32-errors.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

namespace {

constexpr DWORD kConnectWaitMs = 500;

// Fails a socket call: the Winsock error from errno, the trace line, the socket closed.
BOOL fail_socket_setup(IniPort* port, const char* label) {
  wsa_fail_from_errno();
  dbg_error(label, 0);
  DWORD error = GetLastError();
  socket_close(port);
  SetLastError(error);
  return FALSE;
}

// The port's address, read under the critical section (the poller may change it).
bool copy_address(IniPort* port, in_addr& address) {
  EnterCriticalSection(&g_section);
  bool known = port->ip_address[0] != '\0' && inet_pton(AF_INET, port->ip_address, &address) == 1;
  LeaveCriticalSection(&g_section);
  return known;
}

}  // namespace

BOOL socket_open(IniPort* port, BOOL resolve) {
  if (port->socket != INVALID_SOCKET) return TRUE;
  dbg_print("<b>socket_open(%x)\n", static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(port)));

  in_addr address{};
  if (!copy_address(port, address)) {
    if (!resolve || !get_ip_address(port) || !copy_address(port, address)) {
      SetLastError(ERROR_NOT_READY);
      return FALSE;
    }
  }

  port->socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (port->socket == INVALID_SOCKET) {
    wsa_fail_from_errno();
    dbg_error("socket_stream", 0);
    return FALSE;
  }
  unsigned long non_blocking = 1;
  if (ioctlsocket(port->socket, FIONBIO_WIN, &non_blocking) != 0) {
    dbg_error("ioctlsocket", 0);
    DWORD error = GetLastError();
    socket_close(port);
    SetLastError(error);
    return FALSE;
  }
  int on = 1;
  if (setsockopt(port->socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    return fail_socket_setup(port, "setsockopt_Nagle");
  if (setsockopt(port->socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
    return fail_socket_setup(port, "setsockopt_Keepalive");

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr = address;
  peer.sin_port = htons(port->tcp_port);
  if (connect(port->socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 || errno == EINPROGRESS ||
      errno == EWOULDBLOCK) {
    // A connection still on its way is kept even when it is not ready in time:
    // the next call finds the socket and goes on.
    return socket_ready(port, kConnectWaitMs, TRUE);
  }
  wsa_fail_from_errno();
  dbg_error("connect", 0);
  socket_close(port);
  SetLastError(ERROR_CONNECTION_REFUSED);
  return FALSE;
}

BOOL socket_ready(IniPort* port, DWORD milliseconds, BOOL writing) {
  if (port->socket == INVALID_SOCKET) {
    dbg_print("<FF0000>socket_ready(): INVALID_SOCKET\n");
    return FALSE;
  }
  // poll rather than select: a descriptor number above FD_SETSIZE must not matter.
  pollfd wait{port->socket, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
  int rc;
  do {
    rc = poll(&wait, 1, milliseconds > 0x7FFFFFFF ? -1 : static_cast<int>(milliseconds));
  } while (rc < 0 && errno == EINTR);
  if (rc > 0) return TRUE;
  if (rc == 0) {
    dbg_print("<FF0000>select() returns 0 (timeout)\n");
    SetLastError(WSAETIMEDOUT);
    return FALSE;
  }
  wsa_fail_from_errno();
  dbg_print("<FF0000>select() returns %d (error\n", rc);
  return FALSE;
}

void socket_close(IniPort* port) {
  if (port->socket == INVALID_SOCKET) return;
  linger stay{1, 30};
  setsockopt(port->socket, SOL_SOCKET, SO_LINGER, &stay, sizeof stay);
  if (closesocket(port->socket) != 0) dbg_error("closesocket", 0);
  port->socket = INVALID_SOCKET;
}

}  // namespace orvena::kpx
