// Winsock calls that differ from their BSD counterparts: start-up, close, ioctl, and
// the mapping of errno onto the Winsock error.
#include "platform/net/winsock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  if (data) {
    std::memset(data, 0, sizeof *data);
    data->wVersion = versionRequested;
    data->wHighVersion = MAKEWORD_WIN(2, 2);
    std::strcpy(data->szDescription, "BSD sockets");
    std::strcpy(data->szSystemStatus, "Running");
  }
  return 0;
}

int WSACleanup() { return 0; }

int wsa_fail_from_errno() {
  WSASetLastError(static_cast<int>(win32_error_from_errno(errno)));
  return SOCKET_ERROR;
}

int closesocket(SOCKET s) {
  // Closing a non-blocking socket never blocks on Windows. Linux would wait out a
  // linger time for a peer that takes nothing more (a printer switched off), so the
  // linger is dropped and the kernel finishes the graceful close in the background.
  int flags = fcntl(s, F_GETFL);
  linger stay{};
  socklen_t size = sizeof stay;
  if (flags >= 0 && (flags & O_NONBLOCK) && getsockopt(s, SOL_SOCKET, SO_LINGER, &stay, &size) == 0 &&
      stay.l_onoff && stay.l_linger > 0) {
    linger background{0, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &background, sizeof background);
  }
  if (::close(s) != 0) return wsa_fail_from_errno();
  return 0;
}

int ioctlsocket(SOCKET s, long cmd, unsigned long* argp) {
  if (cmd != FIONBIO_WIN || !argp) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  int flags = fcntl(s, F_GETFL);
  if (flags < 0) return wsa_fail_from_errno();
  flags = *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(s, F_SETFL, flags) != 0) return wsa_fail_from_errno();
  return 0;
}
