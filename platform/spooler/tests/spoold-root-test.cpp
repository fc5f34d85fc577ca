// orvena-spoold refuses a runtime root another user could have prepared: a link to
// somewhere else, a folder others may write, another user's folder. Nothing behind
// such a root is changed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/tests/test-process.h"

namespace {

namespace fs = std::filesystem;
using orvena::testing::run_program;

// Permission bits including setuid, setgid and sticky; 0 when stat fails, which the 0700 check
// then catches as a change.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(SpooldRoot, ARootOthersCouldHavePreparedIsRefusedAndLeftAsItIs) {
  char pattern[] = "/tmp/spoold-root-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the directory with mode 0700.
  const fs::path base = mkdtemp(pattern);
  const fs::path precious = base / "precious";
  fs::create_directory(precious);
  // precious is set to 0700 explicitly so the final check compares against a known mode whatever
  // the umask.
  chmod(precious.c_str(), 0700);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    const char* message;
  } cases[] = {
      {"linked", [&](const fs::path& p) { fs::create_directory_symlink(precious, p); }, "a symbolic link is refused"},
      {"open", [](const fs::path& p) { fs::create_directory(p), chmod(p.c_str(), 01777); },
       "may be written by other users"},
      {"foreign", [](const fs::path& p) { fs::create_directory(p), chown(p.c_str(), geteuid() + 1, -1); },
       "belongs to user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = base / c.name;
    // Each case builds its own root under base, so one case's preparation does not affect the
    // next.
    c.prepare(root);
    // Overwrite is 1 so each case replaces the previous root; the started program gets the
    // variable from this process's environment.
    setenv("ORVENA_ROOT", root.c_str(), 1);
    auto started = run_program({ORVENA_SPOOLD}, {.merge_errors = true});
    // A non-zero exit status is the refusal; the output is printed on failure to show what the
    // daemon said.
    EXPECT_NE(started.status, 0) << started.output;
    EXPECT_NE(started.output.find(c.message), std::string::npos) << started.output;
  }
  unsetenv("ORVENA_ROOT");
  // Checked after all cases: precious is the target of the "linked" root, so an unchanged mode and
  // no entries show nothing was done through the link.
  EXPECT_EQ(mode_of(precious), 0700u) << "the folder behind the link was changed";
  EXPECT_TRUE(fs::is_empty(precious)) << "the daemon wrote behind the link";
  fs::remove_all(base);
}

}  // namespace
