// Data over a port: WritePort, ReadPort and SetPortTimeOuts. Every way a printer
// can be out of reach is ERROR_NOT_READY; a failed write or read closes the
// connection, so the next write reconnects.
#include <cerrno>

#include "platform/base/win32-errors.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

namespace {

constexpr DWORD kWriteReadyMs = 500;
// After the send, the socket gets up to 20 s to become writable again before the write counts as
// failed.
constexpr DWORD kSendDrainMs = 20000;
// The write timeout the spooler is expected to pass; any other value is logged and otherwise
// ignored.
constexpr DWORD kExpectedWriteTimeout = 20000;

// The shared exit for an unreachable printer: closing the socket here means the next WritePort
// goes through socket_open and reconnects.
BOOL fail_not_ready(IniPort* port, const char* line) {
  dbg_print("%s", line);
  socket_close(port);
  SetLastError(ERROR_NOT_READY);
  return FALSE;
}

}  // namespace

BOOL KPX_WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  if (!pBuffer) {
    dbg_print("<FF0000>KPX_WritePort() with null pBuffer: return FALSE\n");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A zero-byte write is rejected as an invalid parameter; it is not treated as a successful write
  // of nothing.
  if (cbBuf == 0) {
    dbg_print("<FF0000>KPX_WritePort() with null cbBuf: return FALSE\n");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!pcbWritten) {
    dbg_print("<FF0000>KPX_WritePort() with null pcbWritten: return FALSE\n");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* port = static_cast<IniPort*>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbWritten = 0;
  dbg_print("<b>KPX_WritePort(%ws: %d bytes)\n", port->port_name, static_cast<int>(cbBuf));

  // A connection left half-made by a failed attempt is dropped too: a write that
  // fails leaves no socket behind.
  if (!socket_open(port, TRUE)) return fail_not_ready(port, "<FF0000>return FALSE (null IP address)\n");
  // Waits up to 500 ms for the new or existing connection to accept data, and fails as not ready
  // otherwise.
  if (!socket_ready(port, kWriteReadyMs, TRUE)) return fail_not_ready(port, "<FF0000> write() return FALSE (not ready)\n");

  // MSG_NOSIGNAL makes a connection closed by the printer return EPIPE here rather than raise
  // SIGPIPE in the spooler process.
  ssize_t sent = send(port->socket, pBuffer, cbBuf, MSG_NOSIGNAL);
  if (sent < 0) {
    wsa_fail_from_errno();
    dbg_error("send", 0);
    return fail_not_ready(port, "<FF0000>return FALSE (send failed)\n");
  }
  *pcbWritten = static_cast<DWORD>(sent);

  // Fails with *pcbWritten already holding the bytes sent, and the socket is closed.
  if (!socket_ready(port, kSendDrainMs, TRUE))
    return fail_not_ready(port, "<FF0000>return KO: socket_ready() at end of send()\n");
  dbg_print("<158015>return OK\n");
  return TRUE;
}

BOOL KPX_ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  // The first missing argument picks the message: with a null pBuffer and a zero cbBuffer, the
  // pBuffer message is logged.
  const char* invalid = !pBuffer    ? "<FF0000>KPX_ReadPort() with null pBuffer: return FALSE\n"
                        : !cbBuffer ? "<FF0000>KPX_ReadPort() with null cbBuf: return FALSE\n"
                        : !pcbRead  ? "<FF0000>KPX_ReadPort() with null pcbRead: return FALSE\n"
                                    : nullptr;
  if (invalid) {
    dbg_print("%s", invalid);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbRead = 0;
  auto* port = static_cast<IniPort*>(hPort);
  // ReadPort never connects. Without a socket left by an earlier write, it reports the printer as
  // not ready.
  if (!port || port->socket == INVALID_SOCKET) {
    dbg_print("<FF0000>KPX_ReadPort() with invalid socket!\n");
    SetLastError(ERROR_NOT_READY);
    return FALSE;
  }
  dbg_print("<b>KPX_ReadPort(%ws)\n", port->port_name);
  // Waits for readability for as long as the last KPX_SetPortTimeOuts call allowed.
  if (!socket_ready(port, port->read_timeout, FALSE))
    return fail_not_ready(port, "<FF0000>read() return KO: ERROR_NOT_READY\n");

  ssize_t got = recv(port->socket, pBuffer, cbBuffer, 0);
  if (got == 0) {
    // Readable with nothing to read: the printer closed the connection (switched
    // off, or restarting). That is a printer out of reach, not an empty answer.
    return fail_not_ready(port, "<FF0000>read() return KO: ERROR_NOT_READY (connection closed)\n");
  }
  // A receive error is reported as ERROR_READ_FAULT rather than ERROR_NOT_READY, but it still
  // closes the connection.
  if (got < 0) {
    wsa_fail_from_errno();
    dbg_error("recv", 0);
    dbg_print("<FF0000>return KO: ERROR_READ_FAULT\n");
    socket_close(port);
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  *pcbRead = static_cast<DWORD>(got);
  dbg_print("<158015>return OK\n");
  return TRUE;
}

BOOL KPX_SetPortTimeOuts(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD) {
  auto* port = static_cast<IniPort*>(hPort);
  if (!port || !lpCTO) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  dbg_print("<b>KPX_SetPortTimeOuts(wr %dms, rd %dms)</b>: return TRUE\n",
            static_cast<int>(lpCTO->WriteTotalTimeoutConstant), static_cast<int>(lpCTO->ReadTotalTimeoutConstant));
  if (lpCTO->WriteTotalTimeoutConstant != kExpectedWriteTimeout)
    dbg_print("<FF0000>ignoring write timeout %d (different from %d)\n",
              static_cast<int>(lpCTO->WriteTotalTimeoutConstant), static_cast<int>(kExpectedWriteTimeout));
  // Only the read timeout is stored; KPX_ReadPort uses it as its wait.
  port->read_timeout = lpCTO->ReadTotalTimeoutConstant;
  return TRUE;
}

}  // namespace orvena::kpx
