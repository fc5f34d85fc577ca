// The named events of the error dialogue between the language monitor and the program
// that answers its errors (the tray application, or `orvena supervise` on a server):
// their names, the access they carry, and their creation by the answering side.
#pragma once

#include <string>

#include "platform/base/win32-types.h"
#include "platform/kernel/sync.h"

namespace orvena::dialogue {

enum class DialogueEvent { alert, ack, retry, abort, resume };

// Everyone may wait on the events and set them, and nothing more; the monitor opens
// them with exactly this access.
constexpr DWORD kDialogueEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;

// "Global\\<printer>_eve_alert", "_eve_ack", "_eve_retry", "_eve_abort", "_eve_continue".
std::u16string dialogue_event_name(const WCHAR* printer, DialogueEvent which);

// Creates one event of a printer's dialogue: auto-reset, not signalled, reachable by
// every user (service accounts included) for that access only; default security when
// the descriptor cannot be built. An event that exists already is opened, with the
// last error ERROR_ALREADY_EXISTS as CreateEventW leaves it. Null on failure.
HANDLE create_dialogue_event(const WCHAR* printer, DialogueEvent which);

}  // namespace orvena::dialogue
