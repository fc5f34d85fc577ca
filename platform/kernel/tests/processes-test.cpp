// Process listing, process handles, termination and exit codes.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;

namespace {

// The listed entry for a process id, or nullopt.
std::optional<PROCESSENTRY32W> listed(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::optional<PROCESSENTRY32W> found;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == pid) found = entry;
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  CloseHandle(snapshot);
  return found;
}

TEST(Processes, ListingFindsAChildByNameAndTerminateEndsIt) {
  Helper helper;
  ASSERT_TRUE(helper.start({"sleep"}));
  const auto pid = static_cast<DWORD>(helper.pid());
  auto entry = listed(pid);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(std::u16string(entry->szExeFile), u"kernel_helper");
  EXPECT_EQ(entry->th32ParentProcessID, GetCurrentProcessId());

  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(GetProcessId(process), pid);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(process, 20), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(process, 7));
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(TerminateProcess(process, 7)) << "it has already ended";
  CloseHandle(process);
  helper.kill_hard();
  EXPECT_FALSE(listed(pid).has_value());
}

TEST(Processes, ExitCodeOfAChildThatEnded) {
  Helper helper;
  ASSERT_TRUE(helper.start({"exit", "3"}));
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(helper.pid()));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(TerminateProcess(process, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "opened without PROCESS_TERMINATE";
  CloseHandle(process);
  EXPECT_EQ(helper.wait_exit(), 3) << "reading the code did not reap the child";
}

TEST(Processes, OpeningAMissingProcessFails) {
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  Helper helper;
  ASSERT_TRUE(helper.start({"exit", "0"}));
  const auto pid = static_cast<DWORD>(helper.pid());
  helper.wait_exit();
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, pid), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
