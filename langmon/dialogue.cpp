// Error recovery and the user dialogue: the recovery command chosen by error code
// and current operation, the error status text, the tray application's ack and
// answer events (retry, abort, continue) and the action each answer takes.
#include <string>

#include "cardlang/error-messages.h"
#include "langmon/dialogue-events.h"
#include "langmon/langmon-private.h"
#include "platform/base/format.h"
#include "platform/kernel/kernel.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

using orvena::dialogue::DialogueEvent;

// Milliseconds the tray application has to set the ack event after the events are reset; without
// it the question ends as an abort.
constexpr DWORD kAckTimeout = 1000;
// How often a question waiting for its answer looks whether its job was cancelled.
constexpr DWORD kCancelCheckInterval = 500;
constexpr DWORD kCleanReplySize = 15;
constexpr char kCleanCommand[] = "\x1b" "CleanP\r";

// Dialogue events are named after the current job's printer, or the port's printer when no job is
// current.
const WCHAR* dialogue_printer(const IniPort* port) {
  const IniJob* job = current_job(port);
  return job ? job->printer_name : port->printer_name;
}

// Nulls each answer handle after closing it, so a later question starts with no stale handle.
void close_dialogue_events(IniPort* port) {
  for (HANDLE* event : {&port->ack, &port->retry, &port->abort, &port->resume}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}

// Codes 13, 22, 100 and 107 are answered with CleanP, and even a good reply to it never counts as
// recovered in recover_error.
bool clears_printer_only(DWORD code) { return code == 13 || code == 22 || code == 100 || code == 107; }

// Writes a command with the port's reply request; 0 or the write's code.
DWORD write_with_request(IniPort* port, const char* command) {
  std::string bytes = std::string(command) + reply_request(port);
  return mywrite(port, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

// The recovery command of a code for the current operation, or null; traces it.
const char* recovery_command(DWORD code, DWORD op) {
  // The cleaning codes win over any operation; code 23 gets a move from 1 to 2 only during a front
  // feed.
  if (clears_printer_only(code)) {
    dbg_print("\t<i>RECOVERY: CLEANP\n");
    return kCleanCommand;
  }
  if (code == 23 && op == OP_FRONT_FEED) {
    dbg_print("\t<i>RECOVERY: MOVE_CARD(mCM): 1 2\n");
    return "\x1bmCM 1 2\r";
  }
  struct Move {
    DWORD code;
    DWORD op;
    const char* trace;
    const char* command;
  };
  // Looked up by exact code and operation pair: code 54 under OP_MOVE moves 5 to 6, under
  // OP_FRONT_FEED it also feeds a new card 1 to 2. Any other pair gives null, and recover_error
  // sends nothing.
  static constexpr Move kMoves[] = {
      {33, OP_MOVE, "\t\tRECOVERY: MOVE_CARD(mCM): 2 3\n", "\x1bmCM 2 3\r"},
      {34, OP_MOVE, "\t\tRECOVERY: MOVE_CARD(mCM): 3 2\n", "\x1bmCM 3 2\r"},
      {53, OP_MOVE, "\t\tRECOVERY: MOVE_CARD(mCM): 2 5\n", "\x1bmCM 2 5\r"},
      {54, OP_MOVE, "\t\tRECOVERY: MOVE_CARD(mCM): 5 6\n", "\x1bmCM 5 6\r"},
      {54, OP_FRONT_FEED, "\t\tRECOVERY: MOVE_CARD(mCM): 5 6\n", "\x1bmCM 5 6\r\x1bmCM 1 2\r"},
  };
  for (const Move& move : kMoves) {
    if (move.code == code && move.op == op) {
      dbg_print(move.trace);
      return move.command;
    }
  }
  return nullptr;
}

// "continue" after OUTPUT HOPPER FULL: the card goes to the output hopper.
DWORD move_card_out(IniPort* port) {
  dbg_print("\t<i>RECOVERY: MOVE_CARD(mCM): 2 7\n");
  // A failed write returns its code at once, without CleanP.
  if (DWORD result = write_with_request(port, "\x1bmCM 2 7\r")) return result;
  DWORD result = myread(port, port->reply, kReplyBufferSize);
  if (result == 0) {
    dbg_print("<158015>recovered!\n");
    return 0;
  }
  // A failed read still cleans the printer but returns the read's code, so recover_error reports
  // the continue as failed.
  dbg_print("<i>not recovered: CleanP\n");
  clean_printer(port);
  return result;
}

}  // namespace

// CleanP's reply goes into a 15-byte local buffer, leaving port->reply as it was; the result is 0,
// the write's code or the read's code.
DWORD clean_printer(IniPort* port) {
  if (DWORD result = write_with_request(port, kCleanCommand)) return result;
  BYTE reply[kCleanReplySize];
  return myread(port, reply, sizeof reply);
}

// Opens the four answer events, gives up unless each owner passes trusted_answer_event, resets
// them and the switched-off event, then needs an ack within kAckTimeout before waiting for an
// answer. Every failure path returns kUserAbort, and every path closes the answer events.
int wait_user_event(IniPort* port) {
  struct Named {
    HANDLE* handle;
    DialogueEvent which;
  };
  const Named events[] = {{&port->ack, DialogueEvent::ack},
                          {&port->retry, DialogueEvent::retry},
                          {&port->abort, DialogueEvent::abort},
                          {&port->resume, DialogueEvent::resume}};
  // Any missing event ends the question at once, closing those already opened.
  for (const Named& e : events) {
    std::u16string name = orvena::dialogue::dialogue_event_name(dialogue_printer(port), e.which);
    *e.handle = OpenEventW(orvena::dialogue::kDialogueEventAccess, FALSE, name.c_str());
    if (!*e.handle) {
      dbg_print("<B75727>Printer Manager event <b>%ws</b> not found\n", name.c_str());
      close_dialogue_events(port);
      return kUserAbort;
    }
  }
  // Only the job's user and the administrators answer: events made by anyone else
  // are as good as missing, so that they can neither answer nor hold the job.
  const std::u16string job_user = job_user_name(port);
  for (const Named& e : events) {
    std::u16string owner;
    if (!orvena::dialogue::trusted_answer_event(*e.handle, job_user, &owner)) {
      std::u16string name = orvena::dialogue::dialogue_event_name(dialogue_printer(port), e.which);
      dbg_print("<FF0000>Printer Manager event <b>%ws</b> belongs to \"%ws\", not to the job's user \"%ws\" or an "
                "administrator: ignored\n",
                name.c_str(), owner.c_str(), job_user.c_str());
      close_dialogue_events(port);
      return kUserAbort;
    }
  }
  // Resetting drops answers left from an earlier question, so only a signal given after this point
  // counts.
  for (const Named& e : events) ResetEvent(*e.handle);
  dbg_print("<B75727>Printer Manager events reset\n");
  ResetEvent(port->switched_off);

  int choice = kUserAbort;
  if (WaitForSingleObject(port->ack, kAckTimeout) != WAIT_OBJECT_0) {
    dbg_print("<B75727>Printer Manager Error Popup not found: force abort\n");
  } else {
    dbg_print("<B75727><b>wait_user_event():</> in\n");
    const HANDLE waits[] = {port->retry, port->abort, port->resume, port->switched_off};
    // No time-out for the user, but a job cancelled meanwhile ends the question.
    DWORD woken = WAIT_TIMEOUT;
    // The wait is renewed every 500 ms until an event is signalled or job_deleted reports the job
    // gone; woken then stays WAIT_TIMEOUT and is taken as an abort.
    do {
      woken = WaitForMultipleObjects(4, waits, FALSE, kCancelCheckInterval);
    } while (woken == WAIT_TIMEOUT && !job_deleted(port));
    // The order of waits sets the index: retry 0, abort 1, continue 2, switch-off 3; when several
    // are set together, the lowest wins.
    switch (woken) {
      case WAIT_OBJECT_0:
        dbg_print("<B75727><b>wait_user_event():</> retry selected by user\n");
        choice = kUserRetry;
        break;
      case WAIT_OBJECT_0 + 1:
        dbg_print("<B75727><b>wait_user_event():</> abort from user or from timeout\n");
        break;
      case WAIT_OBJECT_0 + 2:
        dbg_print("<B75727><b>wait_user_event():</> continue selected by user\n");
        choice = kUserContinue;
        break;
      case WAIT_OBJECT_0 + 3:
        dbg_print("<B75727><b>wait_user_event():</> abort due to switch-off\n");
        set_job_status_text(port, "switched-off");
        break;
      case WAIT_TIMEOUT:
        dbg_print("<B75727><b>wait_user_event():</> abort: the job was cancelled\n");
        break;
      default:
        dbg_print("<FF0000><b>wait_user_event():</> abort due to system error!\n");
        break;
    }
  }
  close_dialogue_events(port);
  return choice;
}

// Tries an automatic recovery first and, unless the operation is a query, asks the user; returns 0
// when the error is cleared, else a code.
DWORD recover_error(IniPort* port, DWORD code) {
  const DWORD op = port->operation;
  DWORD c = code;
  const char* command = nullptr;
  bool reread_ack = false;
  // A read failure is first retried as a plain read; when that read succeeds no command is sent
  // and the error goes on to the dialogue.
  if (c == orvena::cardlang::kErrReadFailure) {
    dbg_print("\t<i>RECOVERY: READ + GET STATUS(St)\n");
    reread_ack = myread(port, port->reply, kReplyBufferSize) == 0;
    if (!reread_ack) command = "\x1bSt\r";
  } else {
    command = recovery_command(c, op);
  }
  if (command && write_with_request(port, command) == 0) {
    DWORD reply = myread(port, port->reply, kReplyBufferSize);
    // A good reply recovers, except after CleanP: the cleaning codes always go on to the user.
    if (reply == 0 && !clears_printer_only(c)) {
      dbg_print("<158015>recovered!\n");
      return 0;
    }
    // For kErrOutputCardPrint the recovery read's own error replaces the code, so the status text
    // and the dialogue show that later failure.
    if (c == orvena::cardlang::kErrOutputCardPrint && reply != 0) c = reply;
  }
  // Queries get the code back with no status text and no dialogue.
  if (op == OP_QUERY) return c;
  if (current_job(port)) {
    // Code 54 on card 3 gives "error 54 at card 3: " followed by message_text(54).
    char text[kStatusTextCapacity];
    std::string message = message_text(c);
    win_snprintf(text, sizeof text, "error %d at card %d: %s", static_cast<int>(c),
                 static_cast<int>(port->current_card), message.c_str());
    set_job_status_text(port, text);
  }
  DWORD result = c;
  switch (wait_user_event(port)) {
    case kUserRetry:
      // Retry after these move errors cleans the printer first.
      if (c == 23 || c == 33 || c == 53 || c == 54) clean_printer(port);
      restart_after_retry(port, "SetJob");
      break;
    case kUserContinue:
      // Continue clears every error but the full output hopper, which instead moves the card out
      // and returns that move's result.
      if (c != orvena::cardlang::kErrOutputHopperFull) return 0;
      result = move_card_out(port);
      break;
    default:
      // An abort, or any failed dialogue, after a full output hopper cleans the printer; the code
      // is returned unchanged.
      if (c == orvena::cardlang::kErrOutputHopperFull) clean_printer(port);
      break;
  }
  // Retry also reaches here with result still the non-zero code, so remaining_copies becomes 1
  // after a retry as well.
  if (result != 0) port->remaining_copies = 1;
  return result;
}

}  // namespace orvena::langmon
