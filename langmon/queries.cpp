// Printer status queries: GetPrinterDataFromPort's six value names with their
// answer formats, the busy and off-line answers, and the queries behind them
// (pGTF/pGFCnt, Vers, Vers 0, pLSt, pGSN, pGSO) with the port's cached values.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "cardlang/answer-fields.h"
#include "cardlang/error-messages.h"
#include "cardlang/reply-classify.h"
#include "langmon/langmon-private.h"
#include "platform/base/byte-order.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

// Fixed serial answers: one for an off-line USB port, one for a port that is busy inside a
// document.
constexpr char kOfflineSerial[] = "FFFFFFF";
constexpr char kBusySerial[] = "FFFFFFE";
// The length reported for Version, whatever number of bytes was actually copied.
constexpr DWORD kVersionReportedLength = 8;

// The query's command sent with reply request; true when a text answer came.
bool query(IniPort* port, const char* command, bool recovery = true, DWORD* code = nullptr) {
  port->operation = OP_QUERY;
  port->status_request = 0;  // a flag left by a stopped job is not this query's
  DWORD result = send_text_command(port, command, recovery);
  if (code) *code = result;
  // A text reply comes back from send_text_command as kErrUnexpectedAnswer, so that code means
  // success here. Any other code, 0 included, gives false.
  return result == orvena::cardlang::kErrUnexpectedAnswer;
}

// Views the last reply as text, using the reply_length that myread set.
std::string_view reply_text(const IniPort* port) {
  return {reinterpret_cast<const char*>(port->reply), port->reply_length};
}

bool in_document(const IniPort* port) { return (port->flags & kPortInDocument) != 0; }

// A null name matches nothing.
bool value_is(LPWSTR name, std::u16string_view expected) { return name && std::u16string_view(name) == expected; }

// The ANSI form of the in buffer for its trace.
void trace_in_buffer(LPWSTR in, DWORD in_size) {
  if (!in || in_size == 0) return;
  // in_size is in bytes and is divided into WCHAR units; for example, 10 bytes give 5 units.
  std::string text = narrow_low_bytes(std::u16string_view(in, in_size / sizeof(WCHAR)));
  dbg_dump(text.data(), static_cast<DWORD>(text.size()), "\tInBuffer: ");
}

BOOL answer_by_name(IniPort* port, LPWSTR name, LPWSTR out, DWORD out_size, LPDWORD returned) {
  static constexpr char kOk[] = "<158015>\tGetPrinterDataFromPort() returns OK\n";
  auto* bytes = reinterpret_cast<BYTE*>(out);
  // Each value name needs a minimum out size. A buffer that is too small falls through to the
  // final ERROR_INVALID_PARAMETER, the same as an unknown name.
  if (value_is(name, u"RFID") && out && out_size >= 3) {
    ask_ribbon(port);
    // The three bytes are presence, ribbon and type as ask_ribbon left them. These are fresh
    // values, its defaults 0, 1, 1 after a failed query, or the previous values when it skipped
    // the request.
    bytes[0] = port->rfid_presence;
    bytes[1] = port->rfid_ribbon;
    bytes[2] = port->rfid_type;
    *returned = 3;
    dbg_print("\tRFID presence %02d, ribbon %02d, type %02d\n", port->rfid_presence, port->rfid_ribbon,
              port->rfid_type);
    dbg_print(kOk);
    return TRUE;
  }
  // No query is sent here. The counts cached by the last ask_ribbon are returned as two
  // little-endian 32-bit values.
  if (value_is(name, u"RFID_supplies") && out && out_size >= 8) {
    store_le32(bytes, port->supplies_first);
    store_le32(bytes + 4, port->supplies_second);
    *returned = 8;
    dbg_print("\tremaining %02d, printed %02d\n", static_cast<int>(port->supplies_first),
              static_cast<int>(port->supplies_second));
    dbg_print(kOk);
    return TRUE;
  }
  // Any out size is accepted, even none, and the copy is truncated to leave room for a terminator.
  // For example, out_size 4 copies three characters and a 0, while *returned is still 8.
  if (value_is(name, u"Version")) {
    ask_version(port);
    if (out && out_size > 0) {
      const std::size_t length = std::min<std::size_t>(std::strlen(port->version), out_size - 1);
      std::memcpy(bytes, port->version, length);
      bytes[length] = 0;
    }
    *returned = kVersionReportedLength;
    return TRUE;
  }
  // Configuration and Status return TRUE even when the query failed or was skipped, leaving
  // *returned at 0.
  if (value_is(name, u"Configuration") && out && out_size >= 4) {
    DWORD flags = 0;
    if (ask_configuration(port, &flags)) {
      store_le32(bytes, flags);
      *returned = 4;
    }
    return TRUE;
  }
  if (value_is(name, u"Status") && out && out_size >= 4) {
    DWORD led = 0;
    if (ask_led_status(port, &led)) {
      store_le32(bytes, led);
      *returned = 4;
    }
    return TRUE;
  }
  // The order is: off-line USB first, then busy inside a document, then a live query. A failed
  // query still returns TRUE, with *returned set back to 0.
  if (value_is(name, u"SerialNumber") && out && out_size >= kSerialCapacity) {
    *returned = kSerialCapacity;
    if ((port->flags & kPortOffline) && port_is_usb(port)) {
      std::memcpy(bytes, kOfflineSerial, sizeof kOfflineSerial);
      dbg_print("return \"FFFFFFFF\" (offline)\n");
    } else if (in_document(port)) {
      std::memcpy(bytes, kBusySerial, sizeof kBusySerial);
      dbg_print("return \"FFFFFFFE\" (busy)\n");
    } else if (!ask_serial_number(port, reinterpret_cast<char*>(bytes))) {
      *returned = 0;
    }
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  dbg_print("<FF0000>\tGetPrinterDataFromPort() returns KO\n");
  return FALSE;
}

}  // namespace

void ask_ribbon(IniPort* port) {
  IniJob* job = current_job(port);
  // Inside a document, the request is skipped only once the job's first write has gone out; before
  // that it still runs.
  if (in_document(port) && job && !job->first_write_pending) {
    dbg_print("ask_ribbon(): skipping RFID request because inside doc\n");
    return;
  }
  // The defaults are set before the query, so a failed query leaves presence 0, ribbon 1, type 1
  // and zero supply counts.
  port->rfid_presence = 0;
  port->rfid_ribbon = 1;
  port->rfid_type = 1;
  port->supplies_first = 0;
  port->supplies_second = 0;
  dbg_print("<158015>\tsending GET_RIBBON (pGTF)\n");
  if (!query(port, "\x1bpGTF\r")) return;
  auto tag = orvena::cardlang::ribbon_tag(reply_text(port));
  if (!tag) return;
  port->rfid_presence = tag->present ? 1 : 0;
  port->rfid_ribbon = static_cast<BYTE>(tag->ribbon);
  port->rfid_type = static_cast<BYTE>(tag->type);
  // Supply counts are asked for only when the tag reports a ribbon present.
  if (port->rfid_presence != 1) return;
  dbg_print("<158015>\tsending GET_SUPPLIES (pGFCnt)\n");
  if (!query(port, "\x1bpGFCnt\r")) return;
  if (auto counts = orvena::cardlang::supply_counts(reply_text(port))) {
    port->supplies_first = counts->remaining;
    port->supplies_second = counts->printed;
  }
}

void ask_version(IniPort* port) {
  if (in_document(port)) {
    dbg_print("ask_version(): skipping request\n");
    return;
  }
  // Cleared before the query, so a failure leaves an empty version.
  port->version[0] = 0;
  dbg_print("<158015>\tsending GET_VERSION (Vers)\n");
  if (!query(port, "\x1bVers\r")) return;
  std::string_view text = orvena::cardlang::version_text(
      {reinterpret_cast<char*>(port->reply), static_cast<std::size_t>(port->reply_length)});
  // Truncated to kVersionCapacity - 1 characters so the terminator always fits.
  const std::size_t length = std::min(text.size(), kVersionCapacity - 1);
  std::memcpy(port->version, text.data(), length);
  port->version[length] = 0;
}

bool ask_configuration(IniPort* port, DWORD* flags) {
  if (in_document(port)) {
    dbg_print("ask_configuration(): skipping request\n");
    return false;
  }
  dbg_print("<158015>\tsending GET_VERSION_EX (Vers 0)\n");
  if (!query(port, "\x1bVers 0\r")) return false;
  // The reply buffer is changed in place before it is parsed.
  orvena::cardlang::neutralize_version_acks({port->reply, static_cast<std::size_t>(port->reply_length)});
  auto value = orvena::cardlang::configuration_flags(reply_text(port));
  if (value) *flags = *value;
  return value.has_value();
}

bool ask_led_status(IniPort* port, DWORD* status) {
  if (in_document(port)) {
    dbg_print("ask_led_status(): skipping request\n");
    return false;
  }
  dbg_print("<158015>\tsending GET_LED_STATUS (pLSt)\n");
  // Recovery is off for this query, so a failure returns at once instead of going through
  // recover_error.
  if (!query(port, "\x1bpLSt\r", false)) return false;
  auto value = orvena::cardlang::led_status(reply_text(port));
  if (value) *status = *value;
  return value.has_value();
}

// No document check is made here. On success the serial is cached on the port. A switch-off, or a
// write failure with ERROR_NOT_READY, answers with the off-line serial. Any other failure returns
// false and leaves out untouched; out may be null.
bool ask_serial_number(IniPort* port, char* out) {
  dbg_print("\tsending pGSN\n");
  DWORD code = 0;
  const char* answer = nullptr;
  if (query(port, "\x1bpGSN\r", true, &code)) {
    if (auto serial = orvena::cardlang::serial_number(reply_text(port))) {
      std::memcpy(port->serial_number, serial->data(), orvena::cardlang::kSerialNumberLength);
      port->serial_number[orvena::cardlang::kSerialNumberLength] = 0;
      dbg_print("\t\tgot printer serial number %s\n", port->serial_number);
      answer = port->serial_number;
    }
  } else if (code == orvena::cardlang::kErrSwitchedOff ||
             (code == orvena::cardlang::kErrWriteFailure && GetLastError() == ERROR_NOT_READY)) {
    answer = kOfflineSerial;
  }
  if (answer && out) std::memcpy(out, answer, kSerialCapacity);
  return answer != nullptr;
}

bool ask_output_hopper(IniPort* port) {
  dbg_print("\tsending GET_OUTPUT_HOPPER (pGSO)\n");
  // True only when a text answer came and it reports the hopper full.
  return query(port, "\x1bpGSO\r") && orvena::cardlang::output_hopper_full(reply_text(port));
}

BOOL GetPrinterDataFromPort(HANDLE handle, DWORD control_id, LPWSTR value_name, LPWSTR in_buffer, DWORD in_size,
                            LPWSTR out_buffer, DWORD out_size, LPDWORD returned) {
  IniPort* port = port_from_handle(handle);
  // returned is required on every path, control-id requests included.
  if (!port || !returned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000>\tGetPrinterDataFromPort() returns KO\n");
    return FALSE;
  }
  dbg_print(
      "<b>GetPrinterDataFromPort() %ws</b>(ControlId %d, pValueName \"%ws\", lpInBuffer %#x, cbInBuffer %d, "
      "lpOutBuffer %#x, cbOutBuffer %d)\n",
      port->port_name, static_cast<int>(control_id), value_name ? value_name : u"",
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(in_buffer)), static_cast<int>(in_size),
      static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(out_buffer)), static_cast<int>(out_size));
  // Test and set in one step: two spooler threads may ask at the same moment.
  if (port->flags.fetch_or(kPortQueryBusy) & kPortQueryBusy) {
    SetLastError(ERROR_BUSY);
    dbg_print("<FF0000>GetPrinterDataFromPort(): busy\n");
    return FALSE;
  }
  trace_in_buffer(in_buffer, in_size);
  *returned = 0;
  BOOL ok;
  // A non-zero control id goes to the lower monitor; id 0 is answered here by value name.
  if (control_id != 0) {
    if (!lower_has_get_data(port)) {
      dbg_error("<FF0000>\tGetPrinterDataFromPort", ERROR_NOT_SUPPORTED);
      dbg_print("\treturn KO (PortMonitor function not implemented)\n");
      SetLastError(ERROR_NOT_SUPPORTED);
      ok = FALSE;
    } else {
      ok = lower_get_data(port, control_id, value_name, in_buffer, in_size, out_buffer, out_size, returned);
      // The error is saved right after the lower call and restored after the traces, which may
      // change it.
      DWORD error = GetLastError();
      if (ok && *returned && out_buffer)
        dbg_dump(out_buffer, std::min(*returned, out_size), "\tOutBuffer (%d chars) ", static_cast<int>(*returned));
      if (ok) {
        dbg_print("<158015>\tGetPrinterDataFromPort() returns OK\n");
      } else {
        dbg_error("<FF0000>\tGetPrinterDataFromPort", error);
      }
      SetLastError(error);
    }
  } else {
    ok = answer_by_name(port, value_name, out_buffer, out_size, returned);
  }
  // The busy flag is cleared on every path past the first check, with the last error kept for the
  // caller.
  DWORD error = GetLastError();
  port->flags.fetch_and(~kPortQueryBusy);
  SetLastError(error);
  return ok;
}

}  // namespace orvena::langmon
