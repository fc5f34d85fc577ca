// Owners of named objects and account names: who created a named event or mutex (the
// owner of its segment), the account name of such an owner, and the calling process's
// own account, so that a service can tell whose object it was handed.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/base/wide-string.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/owners.h"

namespace {

// What GetSecurityInfo hands out: a descriptor that carries the owner's SID.
struct OwnerDescriptor {
  SECURITY_DESCRIPTOR descriptor;
  SID owner;
};

// The account name of a user; nullopt when the system knows no such user.
std::optional<std::string> account_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
  return std::string(found->pw_name);
}

// Copies text with its NUL when it fits, else ERROR_INSUFFICIENT_BUFFER and the size needed.
bool copy_out(const std::u16string& text, LPWSTR out, LPDWORD size) {
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!out || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  text.copy(out, text.size());
  out[text.size()] = 0;
  *size = static_cast<DWORD>(text.size());
  return true;
}

}  // namespace

DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID* owner, PSID* group,
                      void** dacl, void** sacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (type != SE_KERNEL_OBJECT || info != OWNER_SECURITY_INFORMATION || !owner || !descriptor || group || dacl ||
      sacl)
    return ERROR_INVALID_PARAMETER;
  auto object = orvena::kernel::find_handle(handle);
  if (!object) return ERROR_INVALID_HANDLE;
  const orvena::kernel::Segment* segment = object->segment();
  struct stat about {};
  if (!segment || fstat(segment->fd(), &about) != 0) return ERROR_INVALID_HANDLE;
  auto* result = static_cast<OwnerDescriptor*>(LocalAlloc(LPTR, sizeof(OwnerDescriptor)));
  if (!result) return ERROR_NOT_ENOUGH_MEMORY;
  result->owner.uid = about.st_uid;
  *owner = &result->owner;
  *descriptor = &result->descriptor;
  return ERROR_SUCCESS;
}

BOOL LookupAccountSidW(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain, LPDWORD domainSize,
                       SID_NAME_USE* use) {
  if (system || !sid || !nameSize || !domainSize || !use) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto account = account_name(sid->uid);
  if (!account) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  // Local accounts only: the domain is empty.
  const bool name_fits = copy_out(utf8_to_utf16(*account), name, nameSize);
  const bool domain_fits = copy_out(u"", domain, domainSize);
  if (!name_fits || !domain_fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *use = SidTypeUser;
  return TRUE;
}

BOOL IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return sid && type == WinLocalSystemSid && sid->uid == 0;
}

BOOL GetUserNameW(LPWSTR name, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto account = account_name(geteuid());
  if (!account) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  if (!copy_out(utf8_to_utf16(*account), name, size)) return FALSE;
  ++*size;  // GetUserNameW counts the NUL
  return TRUE;
}
