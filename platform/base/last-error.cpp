// The thread's last error and its translation from errno.
#include "platform/base/win32-errors.h"

#include <cerrno>

namespace {
// One slot per thread, starting at ERROR_SUCCESS; Win32 and Winsock codes share it, so
// WSAGetLastError returns what SetLastError stored and GetLastError returns what WSASetLastError
// stored.
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_last_error; }

void SetLastError(DWORD code) { t_last_error = code; }

int WSAGetLastError() { return static_cast<int>(t_last_error); }

void WSASetLastError(int code) { t_last_error = static_cast<DWORD>(code); }

DWORD win32_error_from_errno(int err) {
  // Several errno values give one code (EACCES, EPERM and EROFS all give ERROR_ACCESS_DENIED), so
  // the mapping cannot be reversed; any value not listed gives ERROR_GEN_FAILURE.
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    // A full device maps to the spooler's out-of-space code.
    case ENOSPC: return ERROR_NO_SPOOL_SPACE;
    case EBUSY: return ERROR_BUSY;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    // Network errno values map to Winsock codes, since those and Win32 codes share the same
    // last-error slot.
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ECONNRESET: return WSAECONNRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ENOTCONN: return WSAENOTCONN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETDOWN: return WSAENETDOWN;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EINPROGRESS: return WSAEINPROGRESS;
    // EAGAIN becomes WSAEWOULDBLOCK, the code a nonblocking Winsock call reports when it would
    // have to wait.
    case EAGAIN: return WSAEWOULDBLOCK;
    case ENOTSOCK: return WSAENOTSOCK;
    case EINTR: return WSAEINTR;
    case ENODEV:
    case ENXIO: return ERROR_DEVICE_NOT_CONNECTED;
    case EIO: return ERROR_GEN_FAILURE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
  }
}
