// The error dialogue's named events: names built in one place for the monitor that
// opens them and the programs that create them, and their creation with a security
// descriptor built once per process.
#include "langmon/dialogue-events.h"

#include "platform/kernel/memory.h"
#include "platform/kernel/security.h"

namespace orvena::dialogue {

namespace {

// Built once and kept for the life of the process; without it the events get the
// default security and only this user reaches them.
struct DialogueSecurity {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

  DialogueSecurity() {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Everyone (WD), services included: SYNCHRONIZE | EVENT_MODIFY_STATE.
    static_assert(kDialogueEventAccess == 0x00100002);
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;;0x00100002;;;WD)", SDDL_REVISION_1, &descriptor,
                                                             nullptr))
      attributes.lpSecurityDescriptor = descriptor;
  }
  ~DialogueSecurity() { LocalFree(attributes.lpSecurityDescriptor); }
  DialogueSecurity(const DialogueSecurity&) = delete;
  DialogueSecurity& operator=(const DialogueSecurity&) = delete;

  LPSECURITY_ATTRIBUTES get() { return attributes.lpSecurityDescriptor ? &attributes : nullptr; }
};

const char16_t* suffix(DialogueEvent which) {
  switch (which) {
    case DialogueEvent::alert: return u"_eve_alert";
    case DialogueEvent::ack: return u"_eve_ack";
    case DialogueEvent::retry: return u"_eve_retry";
    case DialogueEvent::abort: return u"_eve_abort";
    case DialogueEvent::resume: return u"_eve_continue";
  }
  return u"";
}

}  // namespace

std::u16string dialogue_event_name(const WCHAR* printer, DialogueEvent which) {
  return u"Global\\" + std::u16string(printer ? printer : u"") + suffix(which);
}

HANDLE create_dialogue_event(const WCHAR* printer, DialogueEvent which) {
  static DialogueSecurity security;
  const std::u16string name = dialogue_event_name(printer, which);
  return CreateEventW(security.get(), FALSE, FALSE, name.c_str());
}

}  // namespace orvena::dialogue
