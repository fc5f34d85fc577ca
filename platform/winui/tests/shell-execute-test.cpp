// ShellExecuteW/ShellExecuteExW of "regedit": a stand-in orvena-regedit in a private
// $ORVENA_BIN_DIR records the arguments and folder it was started with.
#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/sync.h"
#include "platform/winui/shellapi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Each test gets a private temporary root. Its bin folder holds a script named orvena-regedit,
// which ORVENA_BIN_DIR points at. Its "work dir" folder has a blank in its name. ORVENA_TEST_OUT
// tells the script where to write its record.
class ShellExecute : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvena-shell-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the string must be writable; afterwards it holds
    // the created folder's name.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root = pattern;
    fs::create_directories(root / "bin");
    fs::create_directories(root / "work dir");
    // Writes each argument on its own line, then the folder it ran in; exits with 3.
    std::ofstream(root / "bin" / "orvena-regedit") << "#!/bin/sh\n"
                                                      "out=\"$ORVENA_TEST_OUT\"\n"
                                                      "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                                                      "pwd >> \"$out.tmp\"\n"
                                                      "mv \"$out.tmp\" \"$out\"\n"
                                                      "exit 3\n";
    // Owner execute permission is needed, or the script could not be started.
    fs::permissions(root / "bin" / "orvena-regedit", fs::perms::owner_all);
    setenv("ORVENA_BIN_DIR", (root / "bin").c_str(), 1);
    setenv("ORVENA_TEST_OUT", (root / "out.txt").c_str(), 1);
    // PATH is saved so TearDown can restore it after FailuresAreSmallResults points it at a
    // missing folder.
    if (const char* path = std::getenv("PATH")) saved_path = path;
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("ORVENA_BIN_DIR");
    unsetenv("ORVENA_TEST_OUT");
    fs::remove_all(root);
  }
  // The stand-in's record, once it has written it.
  std::string record() {
    // The script writes to a .tmp file and then moves it into place, so out.txt appears only when
    // complete. ShellExecuteW does not wait, so this polls every 5 ms for up to 10 s. After the
    // deadline the read yields an empty string and the comparison fails.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(root / "out.txt") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ostringstream text;
    text << std::ifstream(root / "out.txt").rdbuf();
    return text.str();
  }
  fs::path root;
  std::string saved_path;
};

TEST_F(ShellExecute, RunsRegeditHiddenInItsFolder) {
  std::u16string folder = (root / "work dir").u16string();
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, u"open", u"regedit", u"/s \"my file.reg\"", folder.c_str(), SW_HIDE));
  // Results above 32 mean success; failures are small codes, as FailuresAreSmallResults checks.
  EXPECT_GT(result, 32);
  // The quotes keep "my file.reg" as one argument. The last line is pwd, which proves the
  // lpDirectory folder was used.
  EXPECT_EQ(record(), "/s\nmy file.reg\n" + (root / "work dir").string() + "\n")
      << "orvena-regedit was not started as expected";
}

// Runs "regedit" with the parameters and waits for it through the process handle;
// the arguments it was given, one per line.
std::string arguments_for(const fs::path& root, const char16_t* parameters) {
  // Each case reuses out.txt, so an old record must not be mistaken for this run's.
  fs::remove(root / "out.txt");
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // This makes ShellExecuteExW return hProcess, so the run can be waited on and its exit code
  // read; the handle is closed below.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  // Upper case with an extension; the test expects this still to start the same program as
  // "regedit".
  info.lpFile = u"REGEDIT.EXE";
  info.lpParameters = parameters;
  std::u16string folder = (root / "work dir").u16string();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_HIDE;
  // Returned as text, so the caller's EXPECT_EQ shows the error code instead of a missing record.
  if (!ShellExecuteExW(&info)) return "ShellExecuteExW failed with " + std::to_string(GetLastError());
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0) << "the import never ended";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(info.hProcess);
  std::ostringstream text;
  text << std::ifstream(root / "out.txt").rdbuf();
  std::string out = text.str();
  std::string tail = (root / "work dir").string() + "\n";
  EXPECT_TRUE(out.ends_with(tail)) << out;
  // Strips the trailing pwd line, leaving one line per argument. std::min stops the length from
  // underflowing when the output is shorter than the tail.
  return out.substr(0, out.size() - std::min(out.size(), tail.size()));
}

TEST_F(ShellExecute, ExSplitsParametersByTheWindowsRulesWithoutAShell) {
  struct Case {
    const char16_t* parameters;
    std::string arguments;
  } cases[] = {
      {u"/s kpx.reg", "/s\nkpx.reg\n"},
      {u"", ""},
      {u"/s \"C:\\dir with blanks\\kpx.reg\"", "/s\nC:\\dir with blanks\\kpx.reg\n"},
      {u"a\\\\b c\\", "a\\\\b\nc\\\n"},      // backslashes not before a quote stay
      {u"\"a\\\\\" b", "a\\\nb\n"},              // 2n backslashes + quote: n, the quote groups
      {u"a\\\"b", "a\"b\n"},                         // 2n+1: n and a literal quote
      {u"\"\" x", "\nx\n"},                           // an empty quoted argument
      {u"\"say \"\"hi\"\"\"", "say \"hi\"\n"},      // "" inside quotes
      {u"$(touch pwned); `touch pwned` | x", "$(touch\npwned);\n`touch\npwned`\n|\nx\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(arguments_for(root, c.parameters), c.arguments);
  // Had any parameter gone through a shell, "touch pwned" would have created this file in the
  // folder the program ran in.
  EXPECT_FALSE(fs::exists(root / "work dir" / "pwned"));
}

TEST_F(ShellExecute, FailuresAreSmallResults) {
  struct Case {
    const char16_t* verb;
    const char16_t* file;
    const char16_t* directory;
    INT_PTR result;
  } cases[] = {
      {u"open", u"notepad", nullptr, SE_ERR_FNF},  // not a program this system has
      {u"print", u"regedit", nullptr, SE_ERR_NOASSOC},
      {u"open", u"regedit", u"/nonexistent/folder", SE_ERR_PNF},
  };
  // The expected codes are: file not found for a program the system lacks, no association for the
  // print verb, and path not found for a missing folder.
  for (const auto& c : cases)
    EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, c.verb, c.file, u"/s x.reg", c.directory, SW_HIDE)),
              c.result);
  // With no bin folder and a PATH that names nothing, regedit cannot be found anywhere.
  unsetenv("ORVENA_BIN_DIR");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, u"regedit", u"/s x.reg", nullptr, SW_HIDE)),
            SE_ERR_FNF);
}

}  // namespace
