// The error dialogue's named events: names built in one place for the monitor that
// opens them and the programs that create them, their creation with security
// descriptors built once per process, and the check of who created an answer event.
#include "langmon/dialogue-events.h"

#include "platform/kernel/memory.h"
#include "platform/kernel/owners.h"
#include "platform/kernel/security.h"

namespace orvena::dialogue {

namespace {

// Built once and kept for the life of the process; without it the events get the
// default security and only this user reaches them.
struct DialogueSecurity {
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

  explicit DialogueSecurity(const char16_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    static_assert(kDialogueEventAccess == 0x00100002);
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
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
  // The alert: everyone (WD), services included. The answers: the system account (SY)
  // and the creator (OW); whoever else could set them would answer for this user.
  static DialogueSecurity alert_security(u"D:(A;;0x00100002;;;WD)");
  static DialogueSecurity answer_security(u"D:(A;;0x00100002;;;SY)(A;;0x00100002;;;OW)");
  const std::u16string name = dialogue_event_name(printer, which);
  return CreateEventW((which == DialogueEvent::alert ? alert_security : answer_security).get(), FALSE, FALSE,
                      name.c_str());
}

bool trusted_answer_event(HANDLE event, const std::u16string& job_user, std::u16string* owner) {
  *owner = u"?";
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(event, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  WCHAR name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use{};
  const bool system = IsWellKnownSid(sid, WinLocalSystemSid);
  const bool named = LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use);
  LocalFree(descriptor);
  if (!named) return system;
  *owner = name;
  WCHAR self[256];
  DWORD self_size = 256;
  const bool is_self = GetUserNameW(self, &self_size) && *owner == self;
  return system || is_self || (!job_user.empty() && *owner == job_user);
}

}  // namespace orvena::dialogue
