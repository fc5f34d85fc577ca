// Security descriptors from SDDL strings. Only the DACL matters here: a descriptor whose
// access list grants Everyone ("WD", S-1-1-0) any access, or that has a null DACL, makes
// named objects readable and writable by every user (mode 0666); without a descriptor
// they are the owner's alone (0600).
#pragma once

#include "platform/base/win32-types.h"
#include "platform/kernel/memory.h"

using PULONG = ULONG*;

constexpr DWORD SDDL_REVISION_1 = 1;
constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;

// What the kernel layer keeps of a parsed descriptor.
struct SECURITY_DESCRIPTOR {
  BOOL has_dacl;           // a "D:" part was given (or SetSecurityDescriptorDacl was called)
  BOOL null_dacl;          // the DACL is absent: everyone has every access
  DWORD everyone_allowed;  // access mask granted to Everyone by allow entries
  DWORD everyone_denied;   // access mask denied to Everyone by deny entries
};

// Parses owner ("O:"), group ("G:"), DACL ("D:") and SACL ("S:") parts; ACEs of type
// "A" or "D" with rights given as letter pairs or a hex number and SIDs given as
// two-letter aliases or "S-1-..." strings. Anything else: ERROR_INVALID_PARAMETER.
// The descriptor is freed with LocalFree.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG descriptorSize);
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG descriptorSize);

// The classic "null DACL" idiom: InitializeSecurityDescriptor, then
// SetSecurityDescriptorDacl(sd, TRUE, nullptr, FALSE) grants everyone everything.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, void* dacl,
                               BOOL daclDefaulted);
