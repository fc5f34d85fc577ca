// The write and read primitives on the lower port, with off-line detection, and
// the read time-outs chosen by the current operation.
#include "cardlang/reply-classify.h"
#include "cardlang/reply-request.h"
#include "cardlang/error-messages.h"
#include "langmon/langmon-private.h"
#include "platform/kernel/kernel.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

// Read time-outs in milliseconds. set_port_timeouts picks one of these by the port's current
// operation when its caller passes 0.
constexpr DWORD kFrontFeedReadTimeout = 65000;
constexpr DWORD kPrintReadTimeout = 20000;
constexpr DWORD kDefaultReadTimeout = 10000;

// Polls with a zero wait, so the check never blocks. create_port makes this an auto-reset event,
// so a check that finds it signalled also consumes the signal.
bool switched_off_signalled(IniPort* port) { return WaitForSingleObject(port->switched_off, 0) == WAIT_OBJECT_0; }

}  // namespace

// USB ports get the USB form of the reply request. Every other port gets the TCP form.
const char* reply_request(const IniPort* port) {
  return port_is_usb(port) ? orvena::cardlang::kReplyRequestUsb.data() : orvena::cardlang::kReplyRequestTcp.data();
}

// A read_timeout of 0 means the value is chosen by operation. For example, OP_PRINT or OP_DOWNLOAD
// gives 20000 ms, OP_FRONT_FEED gives 65000 ms and any other operation gives 10000 ms. The chosen
// value is stored on the port even when the lower call fails.
BOOL set_port_timeouts(IniPort* port, DWORD read_timeout) {
  if (read_timeout == 0) {
    switch (port->operation) {
      case OP_FRONT_FEED: read_timeout = kFrontFeedReadTimeout; break;
      case OP_DOWNLOAD:
      case OP_PRINT: read_timeout = kPrintReadTimeout; break;
      default: read_timeout = kDefaultReadTimeout; break;
    }
  }
  port->read_timeout = read_timeout;
  BOOL ok = lower_set_timeouts(port, read_timeout);
  if (!ok) dbg_print("<FF0000>SetPortTimeOuts() ko, error %d\n", GetLastError());
  return ok;
}

DWORD mywrite(IniPort* port, const BYTE* data, DWORD count) {
  // A pending switch-off signal ends the write before anything reaches the lower port. Only the
  // off-line flag is set here; the spooler's printer status is not updated, unlike in
  // mark_port_offline.
  if (switched_off_signalled(port)) {
    dbg_print("<FF0000>mywrite(): printer switched-off\n");
    port->flags |= kPortOffline;
    return orvena::cardlang::kErrSwitchedOff;
  }
  DWORD written = 0;
  if (lower_write(port, data, count, &written)) {
    // A short write counts as a write failure, not as off-line.
    if (written == count) {
      // The true argument restores normal status only when the port was flagged off-line, so
      // ordinary successful writes make no spooler call.
      mark_port_online(port, true);
      return 0;
    }
    dbg_print("<FF0000>\t\tmywrite ko: written %d instead of %d\n", written, count);
    return orvena::cardlang::kErrWriteFailure;
  }
  DWORD error = GetLastError();
  dbg_error("<FF0000>WritePort", error);
  SetLastError(error);
  // Only file-not-found and not-ready mean the device is gone. The last error is set again after
  // the trace so that callers testing GetLastError still see it.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NOT_READY) {
    mark_port_offline(port);
    dbg_print("<FF0000>\treturning switched-off\n");
    SetLastError(error);
    return orvena::cardlang::kErrSwitchedOff;
  }
  return orvena::cardlang::kErrWriteFailure;
}

DWORD myread(IniPort* port, BYTE* buffer, DWORD capacity) {
  if (switched_off_signalled(port)) {
    dbg_print("<FF0000>myread(): printer switched-off\n");
    mark_port_offline(port);
    return orvena::cardlang::kErrSwitchedOff;
  }
  DWORD read = 0;
  if (!lower_read(port, buffer, capacity, &read)) {
    DWORD error = GetLastError();
    // Only ERROR_NOT_READY is read as switched off; every other read error returns
    // kErrReadFailure.
    if (error == ERROR_NOT_READY) {
      mark_port_offline(port);
      return orvena::cardlang::kErrSwitchedOff;
    }
    dbg_print("<FF0000>\t\tread ko, error %d\n", error);
    return orvena::cardlang::kErrReadFailure;
  }
  mark_port_online(port, true);
  // Only reads into the port's own reply buffer update reply_length.
  if (buffer == port->reply) port->reply_length = read;
  orvena::cardlang::Reply reply = orvena::cardlang::classify_reply({buffer, read});
  switch (reply.kind) {
    case orvena::cardlang::ReplyKind::ack: dbg_dump(buffer, read, "<158015>\t\tread ok: "); break;
    case orvena::cardlang::ReplyKind::error: dbg_dump(buffer, read, "<DD0099>\t\tread ok: "); break;
    case orvena::cardlang::ReplyKind::text: dbg_dump(buffer, read, "<158015>\t\tread: <b>"); break;
  }
  // The classifier's code is returned, so a read that succeeded at the port can still give a
  // non-zero result. The query code treats kErrUnexpectedAnswer as a text answer.
  return static_cast<DWORD>(reply.code);
}

}  // namespace orvena::langmon
