// make_own_folder over the folders another user could have prepared: links, folders of
// other users, folders others may write, files.
#include "platform/base/own-folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

// lstat does not follow links, so a link reports its own mode, not its target's. The mask keeps
// the set-id and sticky bits, and a missing path gives 0.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(OwnFolder, IsMadeOrTakenOnlyWhenItIsARealFolderOfThisUserThatNoOneElseMayWrite) {
  // mkdtemp replaces the XXXXXX in place and makes a new base folder for this run.
  char pattern[] = "/tmp/own-folder-test-XXXXXX";
  const std::string base = mkdtemp(pattern);
  const std::string target = base + "/precious";
  // The link case points at this folder. Its mode must still be 0700 at the end, so
  // make_own_folder must not chmod through the link.
  std::filesystem::create_directory(target);
  chmod(target.c_str(), 0700);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> prepare;
    const char* problem;  // part of the message; nullptr: accepted
  } cases[] = {
      {"missing: made", [](const std::string&) {}, nullptr},
      {"this user's, 0755", [](const std::string& p) { mkdir(p.c_str(), 0755); }, nullptr},
      {"a link to another folder", [&](const std::string& p) { symlink(target.c_str(), p.c_str()); },
       "a symbolic link is refused"},
      {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }, "is not a folder of its own"},
      {"writable by the group", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0775); },
       "may be written by other users (mode 0775)"},
      {"writable by anyone", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 01777); },
       "may be written by other users (mode 1777)"},
      {"another user's", [](const std::string& p) { mkdir(p.c_str(), 0755), chown(p.c_str(), geteuid() + 1, -1); },
       "belongs to user"},
  };
  // Each case gets its own path (folder1, folder2 ...), so no case sees another's leftovers.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = base + "/folder" + std::to_string(++n);
    c.prepare(path);
    const std::string problem = orvena::make_own_folder(path, 0750);
    // Accepted paths, made or taken over, must end with exactly the requested 0750, so the 0755
    // folder is narrowed.
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(mode_of(path), 0750u);
    } else {
      // Refusals are matched by a part of the message, and each must also carry the advice to
      // choose another folder.
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
      EXPECT_NE(problem.find("choose another folder"), std::string::npos) << problem;
    }
  }
  EXPECT_EQ(mode_of(target), 0700u) << "the folder behind the link was changed";
  std::filesystem::remove_all(base);
}

}  // namespace
