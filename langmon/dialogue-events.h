// The named events of the error dialogue between the language monitor and the program
// that answers its errors (the tray application, or `orvena supervise` on a server):
// their names, the access they carry, and their creation by the answering side.
#pragma once

#include <string>

#include "platform/base/win32-types.h"
#include "platform/kernel/sync.h"

namespace orvena::dialogue {

enum class DialogueEvent { alert, ack, retry, abort, resume };

// The access the monitor opens the events with. Everyone may wait on and set the alert
// event; the answer events (ack, retry, abort, continue) are their creator's alone, so
// that only the user at the desktop answers (the service, running as the system
// account, reaches them anyway).
constexpr DWORD kDialogueEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;

// "Global\\<printer>_eve_alert", "_eve_ack", "_eve_retry", "_eve_abort", "_eve_continue".
std::u16string dialogue_event_name(const WCHAR* printer, DialogueEvent which);

// Creates one event of a printer's dialogue: auto-reset, not signalled, the alert event
// reachable by every user (service accounts included) for that access only, the answer
// events by their creator and the system account only; default security (the creator
// only) when the descriptor cannot be built. An event that exists already is opened, with the
// last error ERROR_ALREADY_EXISTS as CreateEventW leaves it. Null on failure.
HANDLE create_dialogue_event(const WCHAR* printer, DialogueEvent which);

// Whether an answer event may speak for a job of job_user: its owner (the account
// that created it) is that user, the local system account or this process's own
// account (the service's administrators). owner gets the owner's name, or "?" when it
// cannot be told, which is never trusted.
bool trusted_answer_event(HANDLE event, const std::u16string& job_user, std::u16string* owner);

}  // namespace orvena::dialogue
