// WritePort and the job stream interpreter: the job's opening in the printer
// (STJOB, serial number, output hopper), then the stream read command by command,
// cards counted and skipped after a restart, pSCIO rewritten from the card
// presence, pSTF dropped for an RFID ribbon, each command sent with its reply
// request, data blocks carried over any number of writes, progress in the job's
// status text, and the chip-encoding handshake after a move to the contact station.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "cardlang/card-names.h"
#include "cardlang/command-encode.h"
#include "cardlang/error-messages.h"
#include "cardlang/stream-read.h"
#include "langmon/langmon-private.h"
#include "platform/base/format.h"
#include "platform/base/win32-errors.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

using orvena::cardlang::kCr;
using orvena::cardlang::kEsc;

constexpr char kStartJob[] = "\x1bSTJOB\r";
constexpr char kEndJob[] = "\x1b" "ENDJOB\r";
constexpr char kCardPresence[] = "\x1bpGSM\r";
constexpr std::size_t kPresenceIndex = 21;

// A status text formatted into 8-bit text and set on the job.
template <typename... Args>
void status(IniPort* port, const char* format, Args... args) {
  char text[kStatusTextCapacity];
  win_snprintf(text, sizeof text, format, args...);
  set_job_status_text(port, text);
}

DWORD stream_error(IniPort* port) {
  port->operation = OP_NONE;
  return recover_error(port, orvena::cardlang::kErrBadCommand);
}

// Opens the job in the printer; the result becomes aborting_writes.
DWORD open_printer_job(IniPort* port) {
  dbg_print("\tsending STJOB\n");
  port->operation = OP_QUERY;
  port->status_request = 0;
  DWORD result = send_text_command(port, kStartJob);
  if (result == orvena::cardlang::kErrParameter) {
    dbg_print("\t<i>resending STJOB after ENDJOB!\n");
    result = send_text_command(port, kEndJob);
    if (result == 0) result = send_text_command(port, kStartJob);
    // The printer still had a job open: the last one was cut off, maybe mid-card.
    if (result == 0) eject_card_left(port);
  }
  bool hopper_checked_full = false;
  if (result == 0) {
    ask_serial_number(port, nullptr);
    while (ask_output_hopper(port)) {
      hopper_checked_full = true;
      dbg_print("<FF0000>Output hopper full or cover open!\n");
      port->operation = OP_NONE;
      result = recover_error(port, orvena::cardlang::kErrOpenHopper);
      if (result != 0) break;
    }
  }
  if (result != 0 && !hopper_checked_full) {
    std::string message = message_text(result);
    status(port, "error %d in card %d: %s", static_cast<int>(result), static_cast<int>(port->current_card),
           message.c_str());
    if (wait_user_event(port) == kUserRetry) restart_after_retry(port, "SetJob");
  }
  return result;
}

// The parameters of a command as terminated strings, for the traces.
struct Params {
  std::string p[orvena::cardlang::kMaxParams];
  explicit Params(const orvena::cardlang::CommandHeader& header) {
    for (int i = 0; i < header.param_count; ++i) p[i] = std::string(header.params[i]);
  }
  const char* operator[](int i) const { return p[i].c_str(); }
};

// Per-command state of the interpreter.
struct Command {
  std::size_t start = 0;  // offset of the ESC
  std::size_t end = 0;    // offset behind the command, or the buffer's end for a cut block
  bool skip = false;
  bool partial = false;
  bool chip = false;
  bool leaves = false;  // a move to an exit: the card leaves the printer
};

// The card presence query of pSCIO; 0 to go on, else the code that ends the call.
DWORD decide_card_sources(IniPort* port, BYTE* buffer, const orvena::cardlang::CommandHeader& header,
                          std::size_t start) {
  const std::size_t at1 = static_cast<std::size_t>(header.params[0].data() - reinterpret_cast<char*>(buffer));
  const std::size_t at2 = static_cast<std::size_t>(header.params[1].data() - reinterpret_cast<char*>(buffer));
  const bool p2_was_two = header.params[1] == "2";
  const bool nine1 = buffer[at1] == '9';
  const bool nine2 = buffer[at2] == '9';
  bool replaced = false;
  if (nine1 || nine2) {
    if (nine1) buffer[at1] = '0';
    if (nine2) buffer[at2] = '0';
    replaced = true;
    dbg_print("\t\t<i>asking card presence (pGSM)\n");
    port->operation = OP_QUERY;
    DWORD result = send_text_command(port, kCardPresence);
    if (result == orvena::cardlang::kErrUnexpectedAnswer) {
      const std::size_t length = port->reply_length;
      const char presence = length > kPresenceIndex ? static_cast<char>(port->reply[kPresenceIndex]) : '\0';
      const char source = presence == '0' ? '0' : '1';
      if (nine1) {
        buffer[at1] = static_cast<BYTE>(source);
        dbg_print("\t\t<i>replacing p1 from '9' to '%c'\n", source);
      }
      if (nine2) {
        buffer[at2] = static_cast<BYTE>(source);
        dbg_print("\t\t<i>replacing p2 from '9' to '%c'\n", source);
      }
    } else if (result != orvena::cardlang::kErrAbsentOption && result != 0) {
      // An acknowledge gives no presence: the '0's stay, as for a printer without the query.
      return result;
    }
  }
  if (p2_was_two) {
    buffer[at2] = '0';
    replaced = true;
  }
  if (replaced) dbg_print("\t\t<i>replaced command: %.9s\n", reinterpret_cast<const char*>(buffer + start + 1));
  return 0;
}

// Reads the data block's extent after its header; 0 or the code that ends the call.
DWORD take_data_block(IniPort* port, const BYTE* buffer, std::size_t size,
                      const orvena::cardlang::CommandHeader& header, Command& command, bool colour) {
  const std::size_t data_at = header.start + header.size;
  const std::uint64_t block = std::uint64_t{header.block_length} + 1;
  port->pending_data = static_cast<DWORD>(header.size + block);
  if (data_at + block > size) {
    command.partial = true;
    command.end = size;
  } else {
    command.end = static_cast<std::size_t>(data_at + block);
    if (buffer[command.end - 1] != kCr) {
      port->pending_data = 0;
      if (colour) {
        dbg_print("<FF0000>\tpanel data not ending with newline!\n");
        dbg_dump(buffer + command.start, static_cast<DWORD>(std::min<std::size_t>(100, size - command.start)),
                 "dumping from start_p");
        const std::size_t from = command.end >= 10 ? command.end - 10 : 0;
        dbg_dump(buffer + from, static_cast<DWORD>(std::min<std::size_t>(100, size - from)),
                 "dumping from print_ptr-10");
      } else {
        dbg_print("<FF0000>\tkov data not ending with newline!\n");
      }
      return stream_error(port);
    }
  }
  port->operation = OP_DOWNLOAD;
  port->status_request = 1;
  return 0;
}

// Traces and classifies one command header; sets the operation, the status
// request, the status text and the command's flags. 0 or the code that ends the call.
DWORD interpret_command(IniPort* port, BYTE* buffer, std::size_t size, const orvena::cardlang::CommandHeader& header,
                        Command& command) {
  const std::string_view m = header.mnemonic;
  const Params p(header);
  const int card = static_cast<int>(port->current_card);
  if (m == "pSCIO") {
    port->current_card += 1;
    if (port->skip_cards != 0) command.skip = port->skip_cards >= port->current_card;
    dbg_print("<B75727>\tCurrentCard %d%s\n", static_cast<int>(port->current_card), command.skip ? " - SKIPPED" : "");
    if (port->skip_cards < port->current_card) port->skip_cards = 0;
    dbg_print("\tSET_INOUT(pSCIO): %s %s\n", p[0], p[1]);
    if (DWORD result = decide_card_sources(port, buffer, header, command.start)) return result;
    port->operation = OP_SET;
  } else if (m == "pSTF") {
    dbg_print("\tSET_RIBBON(pSTF): %s\n", p[0]);
    port->operation = OP_SET;
    if (port->rfid_presence) {
      command.skip = true;
      dbg_print("\t\t<i>skipping, since RFID ribbon found\n");
    }
  } else if (m == "mRp") {
    dbg_print("\tFLIP_OVER(mRp): %s\n", p[0]);
    port->operation = OP_SET;
  } else if (m == "pSCc") {
    dbg_print("\tSET_SIDE_BRIGHT_CONTR(pSCc): %s %s %s\n", p[0], p[1], p[2]);
    port->operation = OP_SET;
  } else if (m == "pSBc") {
    dbg_print("\tSET_SIDE_K(pSBc): %s %s\n", p[0], p[1]);
    port->operation = OP_SET;
  } else if (m == "bEm") {
    dbg_print("\tERASE_KOV(bEm): %s %s\n", p[0], p[1]);
    port->operation = OP_SET;
  } else if (m == "pSTO") {
    dbg_print("\tSET_SIDE_OV_KIND(pSTO): %s %s\n", p[0], p[1]);
    port->operation = OP_SET;
  } else if (m == "pSVc") {
    dbg_print("\tSET_SIDE_OV_CONTR(pSVc): %s %s\n", p[0], p[1]);
    port->operation = OP_SET;
  } else if (m == "pSPSC") {
    dbg_print("\tCHIP_ENABLE(pSPSC): contact %s, contactless %s\n", p[0], p[1]);
    port->operation = OP_SET;
  } else if (m == "pSMC") {
    dbg_print("\tMAGN_SET(pSMC): %s\n", p[0]);
    port->operation = OP_SET;
  } else if (m == "mCM") {
    dbg_print("\tMOVE_CARD(mCM): %s %s\n", p[0], p[1]);
    port->operation = OP_MOVE;
    if (p.p[0][0] == '1' && p.p[1][0] == '2') {
      port->operation = OP_FRONT_FEED;
      if (!command.skip) status(port, "waiting for card %d in front feed", card);
    } else if (p.p[1][0] == '3') {
      command.chip = true;
    }
    // Positions 6, 61 and 7 are the exits.
    command.leaves = p.p[1][0] == '6' || p.p[1][0] == '7';
  } else if (m == "bGc") {
    dbg_print("\tDWNLD_SIDE_PANEL(bGc): side %s, col %s, x %s, y %s, w %s, h %s, bytes %d\n", p[0], p[1], p[2], p[3],
              p[4], p[5], static_cast<int>(header.block_length + 1));
    return take_data_block(port, buffer, size, header, command, true);
  } else if (m == "bGm") {
    dbg_print("\tDWNLD_SIDE_KOV(bGm): side %s, k/ov %s, x %s, y %s, w %s, h %s, fixed %s, bytes %d\n", p[0], p[1],
              p[2], p[3], p[4], p[5], p[6], static_cast<int>(header.block_length + 1));
    return take_data_block(port, buffer, size, header, command, false);
  } else if (m == "eMb") {
    dbg_print("\tMAGN_DWNLD(eMb): track %s, data %s\n", p[0], p[1]);
    port->operation = OP_DOWNLOAD;
  } else if (m == "eMw") {
    dbg_print("\tMAGN_ENC(eMw): %s\n", p[0]);
    port->operation = OP_PRINT;
    port->status_request = 1;
    const std::string tracks(orvena::cardlang::track_selection_text(header.params[0]));
    if (!command.skip) status(port, "encoding track(s) %hs on card %d", tracks.c_str(), card);
  } else if (m == "Prp") {
    dbg_print("\tPRINT_SIDE_PANEL(Prp): %s %s\n", p[0], p[1]);
    port->operation = OP_PRINT;
    if (p.p[1][0] == '3' || p.p[1][0] == '4') port->status_request = 1;
    const std::string panel(orvena::cardlang::panel_name(header.params[1]));
    const std::string side(orvena::cardlang::side_name(header.params[0]));
    if (!command.skip) status(port, "printing panel %hs on %hs, card %d", panel.c_str(), side.c_str(), card);
  } else {
    dbg_print("<FF0000>\tunknown command sequence!\n");
    return stream_error(port);
  }
  return 0;
}

// The traces of a header that broke the syntax.
DWORD header_fault(IniPort* port, const BYTE* buffer, std::size_t size, std::size_t start,
                   orvena::cardlang::SyntaxFault fault) {
  using orvena::cardlang::SyntaxFault;
  switch (fault) {
    case SyntaxFault::unknown_mnemonic: dbg_print("<FF0000>\tunknown command sequence!\n"); break;
    case SyntaxFault::space_missing:
    case SyntaxFault::empty_parameter: dbg_print("<FF0000>space missing before parameter!\n"); break;
    case SyntaxFault::block_space_missing:
      dbg_dump(buffer + start, static_cast<DWORD>(size - start), "<FF0000>\tone space expected before raw bytes: ");
      break;
    default: dbg_dump(buffer + start, static_cast<DWORD>(size - start), "<FF0000>\ttrash detected: "); break;
  }
  return stream_error(port);
}

// The continuation of a data block begun in an earlier buffer.
DWORD continue_data_block(IniPort* port, const BYTE* buffer, std::size_t size, std::size_t& pos, bool skip,
                          DWORD* written) {
  const DWORD k = static_cast<DWORD>(std::min<std::size_t>(port->pending_data, size - pos));
  const bool completes = k == port->pending_data;
  if (skip) {
    *written += k;
    port->pending_data -= k;
  } else if (DWORD result = send_command(port, buffer + pos, k, written, nullptr, completes, true)) {
    return result;
  }
  pos += k;
  if (port->pending_data != 0) return 0;
  if (buffer[pos - 1] != kCr) {
    dbg_print("<FF0000>\tPanel Data not ending with newline!\n");
    return stream_error(port);
  }
  return 0;
}

// The outcome of one step of the interpreter.
struct Step {
  DWORD result = 0;   // non-zero ends the call with this code
  bool stop = false;  // the buffer is used up (a block goes on, or a header was cut)
};

// One command, or the continuation of a block, from pos; a header cut by the
// buffer's end is kept for the next buffer.
Step interpret_one(IniPort* port, BYTE* buffer, std::size_t size, std::size_t& pos, DWORD* written) {
  Command command;
  command.skip = port->skip_cards != 0 && port->current_card >= 1 && port->current_card <= port->skip_cards;
  if (port->pending_data != 0) {
    DWORD result = continue_data_block(port, buffer, size, pos, command.skip, written);
    return {result, result == 0 && port->pending_data != 0};
  }
  command.start = pos;
  port->operation = OP_NONE;
  port->status_request = 0;
  if (buffer[pos] != static_cast<BYTE>(kEsc)) {
    dbg_dump(buffer + pos, static_cast<DWORD>(size - pos), "<FF0000>\ttrash detected: ");
    return {stream_error(port)};
  }
  orvena::cardlang::Cursor cursor(buffer, size);
  cursor.pos = pos;
  orvena::cardlang::HeaderRead read = orvena::cardlang::read_command_header(cursor);
  if (read.status == orvena::cardlang::ReadStatus::need_more) {
    port->held_header.assign(reinterpret_cast<const char*>(buffer) + pos, size - pos);
    *written += static_cast<DWORD>(size - pos);
    pos = size;
    return {0, true};
  }
  if (read.status == orvena::cardlang::ReadStatus::syntax_error)
    return {header_fault(port, buffer, size, pos, read.fault)};
  const orvena::cardlang::CommandHeader& header = read.header;
  if (header.info->origin != orvena::cardlang::Origin::job_stream) {
    dbg_print("<FF0000>\tunknown command sequence!\n");
    return {stream_error(port)};
  }
  command.end = header.start + header.size;
  if (DWORD result = interpret_command(port, buffer, size, header, command)) return {result};
  const DWORD length = static_cast<DWORD>(command.end - command.start);
  if (command.skip) {
    *written += length;
    if (port->pending_data) port->pending_data -= std::min(port->pending_data, length);
  } else if (DWORD result =
                 send_command(port, buffer + command.start, length, written, nullptr, !command.partial, true)) {
    return {result};
  } else if (command.leaves) {
    set_job_cards_printed(port, port->current_card);  // the printer took the card out
  }
  pos = command.end;
  if (command.chip && !command.skip) {
    status(port, "encoding the chip on card %d", static_cast<int>(port->current_card));
    switch (chip_handshake(port)) {
      case ChipOutcome::missing: dbg_print("<B75727>external plugin module missing\n"); break;
      case ChipOutcome::success: dbg_print("<10D510>chip encoding succeeded!\n"); break;
      case ChipOutcome::failure:
        dbg_print("<FF0000>chip_encoding ko!\n");
        port->operation = OP_NONE;
        if (DWORD result = recover_error(port, orvena::cardlang::kErrChipEncoding)) return {result};
        break;
      case ChipOutcome::timeout: dbg_print("<FF0000>chip encoding timed-out!\n"); break;
      case ChipOutcome::other:
        dbg_error("WaitForMultipleobjects", 0);
        port->operation = OP_NONE;
        if (DWORD result = recover_error(port, orvena::cardlang::kErrSystem)) return {result};
        break;
    }
  }
  return {0, port->pending_data != 0};
}

DWORD interpret_buffer(IniPort* port, BYTE* buffer, std::size_t size, DWORD* written) {
  std::size_t pos = 0;
  while (pos < size) {
    Step step = interpret_one(port, buffer, size, pos, written);
    if (step.result != 0 || step.stop) return step.result;
  }
  return 0;
}

}  // namespace

DWORD interpret_stream(IniPort* port, BYTE* buffer, DWORD size, DWORD* written) {
  if (port->held_header.empty() || size == 0) return interpret_buffer(port, buffer, size, written);
  // A header cut by the previous buffer: read it together with the start of this
  // one (a header is never longer than kMaxHeaderSize), then go on in this buffer.
  std::string joined = std::move(port->held_header);
  port->held_header.clear();
  const std::size_t held = joined.size();
  joined.append(reinterpret_cast<const char*>(buffer), std::min<std::size_t>(size, orvena::cardlang::kMaxHeaderSize));
  orvena::cardlang::Cursor cursor(std::string_view{joined});
  orvena::cardlang::HeaderRead read = orvena::cardlang::read_command_header(cursor);
  // The joined bytes up to the header's end, or all of them when it is still cut.
  const std::size_t extent = read.status == orvena::cardlang::ReadStatus::ok ? read.header.size : joined.size();
  DWORD joined_written = 0;
  std::size_t pos = 0;
  Step step = interpret_one(port, reinterpret_cast<BYTE*>(joined.data()), extent, pos, &joined_written);
  if (joined_written > held) *written += joined_written - static_cast<DWORD>(held);
  if (step.result != 0 || extent == joined.size()) return step.result;
  const std::size_t used = extent - held;
  return interpret_buffer(port, buffer + used, size - used, written);
}

BOOL WritePort(HANDLE handle, LPBYTE buffer, DWORD size, LPDWORD written) {
  if (written) *written = 0;
  IniPort* port = port_from_handle(handle);
  if (!port || !written || (!buffer && size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000><b>WritePort()</>: invalid hPort\n");
    return FALSE;
  }
  dbg_dump(buffer, size, "<b>WritePort(%d)</> ", static_cast<int>(size));
  IniJob* job = current_job(port);
  if (job && job->first_write_pending) {
    job->first_write_pending = 0;
    if (port->aborting_writes == 0) port->aborting_writes = open_printer_job(port);
  }
  if (!job || port->aborting_writes != 0) {
    dbg_print("<DD0099>\treturn OK: due to aborting_writes set\n");
    *written = size;
    return TRUE;
  }
  port->aborting_writes = interpret_stream(port, buffer, size, written);
  dbg_print("return %s: *pcbWritten %d\n", "TRUE", static_cast<int>(*written));
  return TRUE;
}

}  // namespace orvena::langmon
