// The Winsock surface the network code uses on top of BSD sockets: the SOCKET type,
// closesocket, ioctlsocket, WSAStartup/WSACleanup, and the Winsock error of the
// last failed libc socket call.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>

#include "platform/base/win32-errors.h"
#include "platform/base/win32-types.h"

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// ioctlsocket commands.
constexpr long FIONBIO_WIN = 0x8004667E;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};
using LPWSADATA = WSADATA*;

constexpr WORD MAKEWORD_WIN(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

// Nothing to start on this platform; kept so callers read as on Windows. Returns 0.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();

// Closes the socket; SOCKET_ERROR with the Winsock error set on failure. As on
// Windows, a non-blocking socket is never waited on: with a linger time set, its
// unsent data goes on in the background instead of blocking the caller.
int closesocket(SOCKET s);

// FIONBIO_WIN with *argp != 0 makes the socket non-blocking, 0 blocking again.
int ioctlsocket(SOCKET s, long cmd, unsigned long* argp);

// Sets the thread's Winsock error from errno after a failed socket call and returns
// SOCKET_ERROR, so a caller can write `return wsa_fail_from_errno();`.
int wsa_fail_from_errno();
