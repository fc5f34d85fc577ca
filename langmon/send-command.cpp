// The send operation every exchange with the printer uses: the command and its
// reply request written in pieces of at most 128 KiB, the reply read, the status
// request after prints and downloads, and the recovery of each failure.
#include <algorithm>
#include <cstring>

#include "cardlang/reply-request.h"
#include "cardlang/error-messages.h"
#include "langmon/langmon-private.h"
#include "platform/kernel/kernel.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

constexpr DWORD kPieceSize = 0x20000;
constexpr char kStatusCommand[] = "\x1bSt\r";

double milliseconds_since(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Writes data followed by tail as one byte sequence cut into pieces of at most
// kPieceSize. Only a piece that straddles the two is assembled; the rest goes out
// from where it lies.
DWORD write_pieces(IniPort* port, const BYTE* data, DWORD count, const char* tail, DWORD tail_size, bool recovery) {
  const DWORD total = count + tail_size;
  const DWORD pieces = (total + kPieceSize - 1) / kPieceSize;
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  std::string assembled;
  for (DWORD offset = 0; offset < total;) {
    const DWORD size = std::min(kPieceSize, total - offset);
    const BYTE* piece = data + offset;
    if (offset + size > count) {
      assembled.assign(reinterpret_cast<const char*>(data) + offset, count - std::min(count, offset));
      const DWORD tail_from = offset > count ? offset - count : 0;
      assembled.append(tail + tail_from, size - assembled.size());
      piece = reinterpret_cast<const BYTE*>(assembled.data());
    }
    DWORD result = mywrite(port, piece, size);
    if (result != 0) {
      if (result == orvena::cardlang::kErrWriteFailure && GetLastError() == ERROR_NOT_READY) return result;
      if (recovery) result = recover_error(port, result);
      if (result != 0) return result;
    } else {
      dbg_print("<158015>\t\twrite ok (%d bytes)\n", size);
    }
    offset += size;
  }
  if (pieces > 1) dbg_print("<DD0099>\t\ttime total %.2f\n", milliseconds_since(start));
  return 0;
}

// Reads the reply into the port's buffer, through the recovery when asked.
DWORD read_reply(IniPort* port, bool recovery) {
  DWORD result = myread(port, port->reply, kReplyBufferSize);
  if (result != 0 && recovery) result = recover_error(port, result);
  return result;
}

}  // namespace

DWORD send_command(IniPort* port, const BYTE* data, DWORD count, DWORD* counter, BYTE** reply, bool request_reply,
                   bool recovery) {
  port->reply[0] = 0;
  port->reply_length = 0;
  if (reply) *reply = port->reply;
  const char* request = request_reply ? reply_request(port) : "";
  const DWORD request_size = request_reply ? orvena::cardlang::kReplyRequestSize : 0;
  if (request_reply) set_port_timeouts(port, 0);
  if (DWORD result = write_pieces(port, data, count, request, request_size, recovery)) return result;
  if (counter) *counter += count;
  if (port->pending_data) port->pending_data -= std::min(port->pending_data, count);
  if (!request_reply) return 0;
  if (DWORD result = read_reply(port, recovery)) return result;
  if (port->status_request && port->pending_data == 0) {
    std::string status = std::string(kStatusCommand) + request;
    DWORD result = mywrite(port, reinterpret_cast<const BYTE*>(status.data()), static_cast<DWORD>(status.size()));
    if (result != 0 && recovery) result = recover_error(port, result);
    if (result != 0) return result;
    dbg_print("<158015>\t\tstatus request ok (10 bytes)\n");
    if (DWORD read_result = read_reply(port, recovery)) return read_result;
  }
  return 0;
}

DWORD send_text_command(IniPort* port, const char* command, bool recovery) {
  return send_command(port, reinterpret_cast<const BYTE*>(command), static_cast<DWORD>(std::strlen(command)),
                      nullptr, nullptr, true, recovery);
}

}  // namespace orvena::langmon
