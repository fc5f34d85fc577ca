// SDDL strings: what the parser accepts and what access to everyone it reads from them;
// the owners of named objects and the names of accounts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/owners.h"

namespace {

TEST(KernelSecurity, ReadsEveryonesAccessFromTheDacl) {
  struct {
    const char16_t* sddl;
    bool grants_everyone;
  } cases[] = {
      {u"D:(A;;GA;;;WD)", true},
      {u"D:(A;OICI;GRGW;;;WD)", true},
      {u"D:P(A;;0x00100002;;;S-1-1-0)", true},  // synchronize | modify state
      {u"O:BAG:SYD:PAI(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;WD)S:(ML;;NW;;;LW)", true},
      {u"D:NO_ACCESS_CONTROL", true},
      {u"D:(A;;GA;;;WD)(D;;GA;;;WD)", false},
      {u"D:(A;;GA;;;SY)(A;;GA;;;BA)", false},
      {u"D:", false},
      {u"O:SY", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sddl, c.sddl + std::char_traits<char16_t>::length(c.sddl)));
    PSECURITY_DESCRIPTOR sd = nullptr;
    ULONG size = 0;
    ASSERT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, &size));
    // For every case the reported size is that of the fixed SECURITY_DESCRIPTOR, whatever the
    // string's length.
    EXPECT_EQ(size, sizeof(SECURITY_DESCRIPTOR));
    // Everyone has access when a DACL is present and is either null or leaves some right allowed
    // to Everyone that isn't also denied: allowing and denying GA gives allowed & ~denied == 0, so
    // false; "O:SY" and "" have no DACL, and "D:" has one with no entries.
    const bool everyone =
        sd->has_dacl && (sd->null_dacl || (sd->everyone_allowed & ~sd->everyone_denied));
    EXPECT_EQ(everyone, c.grants_everyone);
    // LocalFree returns null on success.
    EXPECT_EQ(LocalFree(sd), nullptr);
  }
}

TEST(KernelSecurity, RejectsWhatItCannotParse) {
  // Each string has a defect, such as an unclosed parenthesis, an unknown ACE type, right, SID,
  // flag or section, a missing field, a second DACL, an empty hex number, a cut-off SID or a
  // trailing non-ASCII character.
  const char16_t* bad[] = {u"D:(A;;GA;;;WD",    u"D:(X;;GA;;;WD)", u"D:(A;;ZZ;;;WD)",
                           u"D:(A;;GA;;;QQ)",   u"D:(A;;GA;;WD)",  u"Q:(A;;GA;;;WD)",
                           u"D:(A;;GA;;;WD)D:", u"D:(A;;0x;;;WD)", u"D:(OA;;GA;1234;;WD)",
                           u"D:(A;XX;GA;;;WD)", u"O:S-1-",         u"D:(A;;GA;;;WD)\u00e9"};
  for (const char16_t* sddl : bad) {
    SCOPED_TRACE(std::string(sddl, sddl + std::char_traits<char16_t>::length(sddl)));
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Clearing the last error first proves that the failure itself sets ERROR_INVALID_PARAMETER;
    // sd must stay null, so nothing needs freeing.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sd, nullptr);
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  // Only SDDL_REVISION_1 is accepted; 2 fails.
  EXPECT_FALSE(
      ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:(A;;GA;;;WD)", 2, &sd, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A named object's owner is the account that created it; unnamed objects have none.
TEST(KernelSecurity, TellsTheOwnerOfANamedObjectAndNamesAccounts) {
  // Root is required because the test expects its objects to be owned by the LocalSystem SID,
  // which looks up as "root".
  ASSERT_EQ(geteuid(), 0u) << "the owner asserted is root";
  HANDLE named = CreateEventW(nullptr, FALSE, FALSE, u"Global\\owned");
  HANDLE unnamed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(unnamed, nullptr);

  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(named, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(IsWellKnownSid(owner, WinLocalSystemSid));
  WCHAR name[64], domain[8];
  DWORD name_size = 64, domain_size = 8;
  SID_NAME_USE use{};
  ASSERT_TRUE(LookupAccountSidW(nullptr, owner, name, &name_size, domain, &domain_size, &use));
  EXPECT_TRUE(std::u16string(name) == u"root");
  // On success the size excludes the NUL (4 for "root"); when the buffer is too small it reports
  // the size needed including it, 5.
  EXPECT_EQ(name_size, 4u);
  EXPECT_EQ(use, SidTypeUser);
  DWORD small = 2;
  EXPECT_FALSE(LookupAccountSidW(nullptr, owner, name, &small, domain, &domain_size, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small, 5u) << "the size needed counts the NUL";
  LocalFree(sd);

  SID stranger{54321};  // no such user
  EXPECT_FALSE(LookupAccountSidW(nullptr, &stranger, name, &name_size, domain, &domain_size, &use));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_FALSE(IsWellKnownSid(&stranger, WinLocalSystemSid));

  // Only named objects have an owner to report: the unnamed event, like a null handle, gives
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetSecurityInfo(unnamed, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &sd),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetSecurityInfo(nullptr, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                            &sd),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));

  DWORD self_size = 64;
  ASSERT_TRUE(GetUserNameW(name, &self_size));
  EXPECT_TRUE(std::u16string(name) == u"root");
  EXPECT_EQ(self_size, 5u) << "GetUserNameW counts the NUL";
  CloseHandle(unnamed);
  CloseHandle(named);
}

}  // namespace
