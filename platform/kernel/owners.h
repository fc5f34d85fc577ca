// Owners of named objects and account names: who created a named event or mutex, the
// account name of such an owner, and the calling process's own account.
#pragma once

#include "platform/base/win32-types.h"
#include "platform/kernel/security.h"

// The accounts of this platform are the system's users: the SID of a user is
// S-1-22-1-<uid>, and root is the local system account (S-1-5-18).
struct SID {
  DWORD uid;
};
using PSID = SID*;
using SECURITY_INFORMATION = DWORD;
constexpr SECURITY_INFORMATION OWNER_SECURITY_INFORMATION = 0x00000001;
enum SE_OBJECT_TYPE { SE_KERNEL_OBJECT = 6 };
enum WELL_KNOWN_SID_TYPE { WinLocalSystemSid = 22 };
enum SID_NAME_USE { SidTypeUser = 1 };

// The owner of a named kernel object (the account that created it), the only part
// asked for that is kept: owner points into *descriptor, freed with LocalFree. Returns
// ERROR_SUCCESS, ERROR_INVALID_PARAMETER for another request, ERROR_INVALID_HANDLE for a
// handle that has no named object behind it.
DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID* owner, PSID* group,
                      void** dacl, void** sacl, PSECURITY_DESCRIPTOR* descriptor);
// The account name of a SID; ERROR_NOT_FOUND when the system knows no such user,
// ERROR_INSUFFICIENT_BUFFER with the sizes needed (characters with the NUL).
BOOL LookupAccountSidW(LPCWSTR system, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain, LPDWORD domainSize,
                       SID_NAME_USE* use);
BOOL IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type);
// The calling process's account name; ERROR_INSUFFICIENT_BUFFER with the size needed.
BOOL GetUserNameW(LPWSTR name, LPDWORD size);
