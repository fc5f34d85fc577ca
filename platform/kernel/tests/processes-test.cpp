// Process listing, process handles, termination and exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/kernel/kernel-private.h"
#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;

namespace {

// The listed entry for a process id, or nullopt.
std::optional<PROCESSENTRY32W> listed(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function and
  // this one returns a value.
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::optional<PROCESSENTRY32W> found;
  // The walk goes to the end and keeps the last match, so a pid listed twice yields its later
  // entry.
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == pid) found = entry;
  // The walk must end because the entries ran out, not on some other failure.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  CloseHandle(snapshot);
  return found;
}

TEST(KernelProcesses, ListingFindsAChildByNameAndTerminateEndsIt) {
  Helper helper;
  ASSERT_TRUE(helper.start({"sleep"}));
  const auto pid = static_cast<DWORD>(helper.pid());
  auto entry = listed(pid);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(std::u16string(entry->szExeFile), u"kernel_helper");
  EXPECT_EQ(entry->th32ParentProcessID, GetCurrentProcessId());

  HANDLE process =
      OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(GetProcessId(process), pid);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(process, 20), WAIT_TIMEOUT);
  // The code passed to TerminateProcess becomes the exit code; a second terminate of the ended
  // process fails.
  ASSERT_TRUE(TerminateProcess(process, 7));
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(TerminateProcess(process, 7)) << "it has already ended";
  CloseHandle(process);
  helper.kill_hard();
  EXPECT_FALSE(listed(pid).has_value());
}

TEST(KernelProcesses, ProcessStatusCallsListIdsAndNameTheMainModule) {
  Helper helper;
  ASSERT_TRUE(helper.start({"sleep"}));
  const auto pid = static_cast<DWORD>(helper.pid());
  DWORD ids[4096];
  DWORD needed = 0;
  // Sizes are in bytes: needed reports the bytes written, so needed / sizeof(DWORD) ids were
  // filled out of 4096 slots.
  ASSERT_TRUE(EnumProcesses(ids, sizeof ids, &needed));
  ASSERT_EQ(needed % sizeof(DWORD), 0u);
  EXPECT_NE(std::find(ids, ids + needed / sizeof(DWORD), pid), ids + needed / sizeof(DWORD));
  // Room for one id: one listed, no overrun.
  DWORD one[2] = {0, 0xDEADBEEF};
  // one[1] is a marker past a one-id buffer: with room for 4 bytes only one[0] may change, and
  // needed reports 4, not the size that all ids would need.
  ASSERT_TRUE(EnumProcesses(one, sizeof(DWORD), &needed));
  EXPECT_EQ(needed, sizeof(DWORD));
  EXPECT_EQ(one[1], 0xDEADBEEF);

  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  ASSERT_NE(process, nullptr);
  WCHAR name[100];
  // The count excludes the NUL: "kernel_helper" is 13 characters.
  EXPECT_EQ(GetModuleBaseNameW(process, nullptr, name, 100), 13u);
  EXPECT_EQ(std::u16string(name), u"kernel_helper");
  // Cut to the buffer, terminated.
  WCHAR shortName[7];
  // Seven slots hold six characters and the NUL, so the name is cut to "kernel" and 6 is returned.
  EXPECT_EQ(GetModuleBaseNameW(process, nullptr, shortName, 7), 6u);
  EXPECT_EQ(std::u16string(shortName), u"kernel");
  EXPECT_EQ(GetModuleBaseNameW(process, nullptr, name, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(process);
}

TEST(KernelProcesses, ExitCodeOfAChildThatEnded) {
  Helper helper;
  ASSERT_TRUE(helper.start({"exit", "3"}));
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(helper.pid()));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 3u);
  // The handle lacks PROCESS_TERMINATE, so the call is refused for that reason, although the
  // process has already ended.
  EXPECT_FALSE(TerminateProcess(process, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << "opened without PROCESS_TERMINATE";
  CloseHandle(process);
  // The helper's own wait_exit still sees 3, so neither the wait nor the exit-code read above
  // reaped the child.
  EXPECT_EQ(helper.wait_exit(), 3) << "reading the code did not reap the child";
}

TEST(KernelProcesses, OpeningAMissingProcessFails) {
  // Pid 0 and the pid of a child already reaped by wait_exit both fail with
  // ERROR_INVALID_PARAMETER.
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

namespace {

// The cases follow the Windows rules: 2n backslashes before a quote give n and the quote toggles
// quoting, 2n+1 give n and a literal quote, backslashes elsewhere stay, and "" inside quotes is a
// literal quote. Example: a\\\"b has three backslashes before the quote, so one backslash and a
// quote remain: a\"b.
TEST(KernelProcesses, CommandLinesSplitAsWindowsProgramsSplitThem) {
  struct {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {R"(prog a b)", {"prog", "a", "b"}},
      {R"(  "C:\Program Files\x.exe"  "two words"  end )",
       {R"(C:\Program Files\x.exe)", "two words", "end"}},
      {R"(p a\\b a\"b a\\\"b "a\\"b)", {"p", R"(a\\b)", R"(a"b)", R"(a\"b)", R"(a\b)"}},
      {R"(p "say ""hi""" x)", {"p", R"(say "hi")", "x"}},
      {R"(p "" x)", {"p", "", "x"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(orvena::kernel::split_command_line(c.line), c.args);
  }
}

TEST(KernelProcesses, CreateProcessStartsAProgramUnderItsWindowsName) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"create-ready");
  ASSERT_NE(ready, nullptr);
  // The program is named by a quoted ".exe" path, and the line is kept in a mutable string because
  // CreateProcessW takes a writable command line.
  std::u16string line = w(std::string("\"") + KERNEL_HELPER + ".exe\" create-ready exit 5");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, u"/", &startup, &info))
      << GetLastError();
  EXPECT_EQ(info.dwThreadId, info.dwProcessId);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  // Checked only after the process ended, with no wait, so the program must already have set the
  // event named in its arguments.
  EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_OBJECT_0) << "the program ran with its arguments";
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 5u);
  EXPECT_TRUE(CloseHandle(info.hThread));
  EXPECT_TRUE(CloseHandle(info.hProcess));
  CloseHandle(ready);

  std::u16string missing = u"/nonexistent/program.exe";
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

bool is_zombie(DWORD pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // A stat line reads "pid (comm) state ...", and comm may hold spaces or ')', so the state is two
  // characters after the last ')': in "7 (a) b) Z 1" that is 'Z'. An unreadable file gives empty
  // text and false.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool is_gone(DWORD pid) { return !std::ifstream("/proc/" + std::to_string(pid) + "/stat"); }

TEST(KernelProcesses, StartedProgramsLeaveNoZombie) {
  // Ended before its handles close, and still running when they close.
  for (const char* command : {"exit 0", "sleep"}) {
    SCOPED_TRACE(command);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"zombie-ready");
    std::u16string line = w(std::string(KERNEL_HELPER) + " zombie-ready " + command);
    STARTUPINFOW startup{};
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info));
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    const bool running = std::string(command) == "sleep";
    if (!running) {
      ASSERT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
      // Ended but with its handles still open, the process must not be reaped yet.
      EXPECT_TRUE(is_zombie(info.dwProcessId)) << "ended and not yet reaped";
    }
    // In the running case a separate terminate handle is opened first, so the process ends only
    // after both handles from CreateProcessW are closed, and must still be reaped.
    HANDLE killer = running ? OpenProcess(PROCESS_TERMINATE, FALSE, info.dwProcessId) : nullptr;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (killer) {
      ASSERT_TRUE(TerminateProcess(killer, 9));
      CloseHandle(killer);
    }
    EXPECT_TRUE(eventually([&] { return is_gone(info.dwProcessId); })) << "reaped";
    CloseHandle(ready);
  }
}

}  // namespace
