// Named objects across processes: create and open results, kinds, sharing a section
// with another process, lifetime (last close, holder killed, racing processes), the
// namespace and the file modes descriptors give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;

namespace {

// One object kind for the looped tests: a label for traces plus its create and open calls, so the
// same steps run over sections, mutexes and events.
struct KindCase {
  const char* kind;
  HANDLE (*create)(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name);
  HANDLE (*open)(LPCWSTR name);
};

// Sections are 4096 bytes backed by no file (INVALID_HANDLE_VALUE), mutexes start unowned and
// events start manual-reset and unsignalled; opens ask to read and write a section, or to wait on
// and change a mutex or event.
const KindCase kKinds[] = {
    {"section",
     [](LPSECURITY_ATTRIBUTES sa, LPCWSTR name) {
       return CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE | SEC_COMMIT, 0, 4096,
                                 name);
     },
     [](LPCWSTR name) { return OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name); }},
    {"mutex", [](LPSECURITY_ATTRIBUTES sa, LPCWSTR name) { return CreateMutexW(sa, FALSE, name); },
     [](LPCWSTR name) { return OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name); }},
    {"event",
     [](LPSECURITY_ATTRIBUTES sa, LPCWSTR name) { return CreateEventW(sa, TRUE, FALSE, name); },
     [](LPCWSTR name) { return OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name); }},
};

// "Global\\X" lives in the file "<ns>.Global.X".
std::string file_of(const std::string& name) {
  // Backslashes become dots and nothing else changes: with namespace "ns", "Global\\X" gives
  // "ns.Global.X". The kernel escapes '/' and '%' in file names, and no name passed here contains
  // them.
  std::string file = test_namespace() + "." + name;
  for (char& c : file)
    if (c == '\\') c = '.';
  return file;
}

bool file_exists(const std::string& file) {
  struct stat st {};
  return ::stat(("/dev/shm/" + file).c_str(), &st) == 0;
}

unsigned file_mode(const std::string& file) {
  struct stat st {};
  // Keeps only the permission bits and gives 0 when stat fails, so a missing file never matches an
  // expected 0666 or 0600.
  return ::stat(("/dev/shm/" + file).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(KernelNamedObjects, CreateOpenAndCloseGiveWindowsResults) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE(k.kind);
    const std::string name = std::string("Global\\create-open-") + k.kind;
    // Priming the last error with an unrelated code proves that the failed open sets
    // ERROR_FILE_NOT_FOUND and that the first create clears it to ERROR_SUCCESS.
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_EQ(k.open(w(name).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    SetLastError(ERROR_GEN_FAILURE);
    HANDLE first = k.create(nullptr, w(name).c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(file_exists(file_of(name)));
    // Creating an existing name succeeds with a further handle to the same object and reports
    // ERROR_ALREADY_EXISTS.
    HANDLE second = k.create(nullptr, w(name).c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE opened = k.open(w(name).c_str());
    ASSERT_NE(opened, nullptr);

    // The object and its file live while any of the three handles is open: two closes leave the
    // file, and the third removes it and the name.
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(file_exists(file_of(name))) << "one handle is still open";
    EXPECT_TRUE(CloseHandle(opened));
    EXPECT_FALSE(file_exists(file_of(name))) << "the last handle closed";
    EXPECT_EQ(k.open(w(name).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CloseHandle(opened));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST(KernelNamedObjects, ANameBelongsToOneKind) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"Global\\one-kind");
  ASSERT_NE(event, nullptr);
  // The name already holds an event, so a mutex create or a section open under it fails with
  // ERROR_INVALID_HANDLE instead of reaching another object.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\one-kind"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\one-kind"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

TEST(KernelNamedObjects, SectionIsSharedWithAnotherProcess) {
  Helper helper;
  // The test expects the helper to leave a 204800-byte section of that name whose first bytes are
  // the given text.
  ASSERT_TRUE(helper.start({"hold-section", "Global\\_MAP_07", "204800", "written by the helper"}));
  HANDLE section = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, u"Global\\_MAP_07");
  ASSERT_NE(section, nullptr);
  auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_STREQ(view, "written by the helper");
  // Index 204799 is the last of 204800 bytes, so reading it shows the view spans the full size and
  // that the bytes after the text are zero.
  EXPECT_EQ(view[204799], 0) << "the whole section is mapped and zero-filled";

  HANDLE again = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 204800,
                                    u"Global\\_MAP_07");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(UnmapViewOfFile(view));
  CloseHandle(again);
  CloseHandle(section);
}

TEST(KernelNamedObjects, SectionOutlivesItsCreatorOnlyWhileSomeoneHoldsIt) {
  const std::string name = "Global\\_MAP_03";
  {
    // Its only holder is killed: the next open finds nothing, and the file is gone.
    Helper helper;
    ASSERT_TRUE(helper.start({"hold-section", name, "4096", "first"}));
    ASSERT_TRUE(file_exists(file_of(name)));
    // The helper dies without closing its handle, so the section has no live holder and the next
    // open has to notice that.
    helper.kill_hard();
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, w(name).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(file_exists(file_of(name)));
  }
  {
    // Another holder keeps it (and its content) after the creator was killed.
    Helper helper;
    ASSERT_TRUE(helper.start({"hold-section", name, "4096", "second"}));
    // Opened before the kill, this handle keeps the section alive once its creator is gone.
    HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, w(name).c_str());
    ASSERT_NE(section, nullptr);
    helper.kill_hard();
    HANDLE again = OpenFileMappingW(FILE_MAP_READ, FALSE, w(name).c_str());
    ASSERT_NE(again, nullptr);
    auto* view = static_cast<const char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view, "second");
    UnmapViewOfFile(view);
    CloseHandle(again);
    CloseHandle(section);
    EXPECT_FALSE(file_exists(file_of(name)));
  }
}

TEST(KernelNamedObjects, KilledHoldersNeverLeaveAStaleEvent) {
  Helper helper;
  ASSERT_TRUE(helper.start({"hold-event", "Global\\printer_eve_ack"}));
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\printer_eve_ack");
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(SetEvent(event));
  CloseHandle(event);
  helper.kill_hard();
  // A fresh event, with the creator's settings, not the signalled one of the dead process.
  HANDLE fresh = CreateEventW(nullptr, TRUE, FALSE, u"Global\\printer_eve_ack");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(fresh, 0), WAIT_TIMEOUT);
  CloseHandle(fresh);
}

TEST(KernelNamedObjects, AViewKeepsItsSectionAfterTheHandleCloses) {
  HANDLE section =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, u"view-keeps");
  ASSERT_NE(section, nullptr);
  // Offset 4096 with size 0 maps from the second page to the end, so the view starts at byte 4096
  // of the 8192-byte section.
  auto* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 4096, 0));
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "second page");
  // The view alone now holds the section, so the name must still open with its content.
  CloseHandle(section);
  HANDLE reopened = OpenFileMappingW(FILE_MAP_READ, FALSE, u"view-keeps");
  ASSERT_NE(reopened, nullptr);
  auto* whole = static_cast<const char*>(MapViewOfFile(reopened, FILE_MAP_READ, 0, 0, 8192));
  ASSERT_NE(whole, nullptr);
  EXPECT_STREQ(whole + 4096, "second page");
  EXPECT_EQ(MapViewOfFile(reopened, FILE_MAP_WRITE, 0, 0, 0), nullptr) << "opened for reading only";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Offset 4096 plus 8192 bytes would end at 12288, past the 8192-byte end; this is refused with
  // ERROR_ACCESS_DENIED too.
  EXPECT_EQ(MapViewOfFile(reopened, FILE_MAP_READ, 0, 4096, 8192), nullptr) << "past the end";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  UnmapViewOfFile(whole);
  CloseHandle(reopened);
  // After the last handle closes, the first view still holds the section, so its file stays until
  // that view is unmapped.
  EXPECT_TRUE(file_exists(file_of("view-keeps")));
  UnmapViewOfFile(view);
  EXPECT_FALSE(file_exists(file_of("view-keeps")));
}

TEST(KernelNamedObjects, RacingProcessesNeverLoseAnObjectOrLeaveOneBehind) {
  Helper a, b, c;
  // Three helpers run the same churn command on one name at once; the test asks only that each
  // exits with 0 and that no file remains after all have ended.
  ASSERT_TRUE(a.start({"churn", "Global\\churn", "300"}));
  ASSERT_TRUE(b.start({"churn", "Global\\churn", "300"}));
  ASSERT_TRUE(c.start({"churn", "Global\\churn", "300"}));
  EXPECT_EQ(a.wait_exit(), 0);
  EXPECT_EQ(b.wait_exit(), 0);
  EXPECT_EQ(c.wait_exit(), 0);
  EXPECT_FALSE(file_exists(file_of("Global\\churn")));
}

TEST(KernelNamedObjects, NamesMapToFilesOfTheirNamespace) {
  // Without the Global prefix the name lands in the plain namespace; in both file names '/'
  // becomes %2F and '%' becomes %25.
  HANDLE local = CreateEventW(nullptr, FALSE, FALSE, u"odd/name%");
  HANDLE global = CreateEventW(nullptr, FALSE, FALSE, u"Global\\odd/name%");
  ASSERT_NE(local, nullptr);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "\"X\" and \"Global\\X\" are different objects";
  EXPECT_TRUE(file_exists(test_namespace() + ".odd%2Fname%25"));
  EXPECT_TRUE(file_exists(test_namespace() + ".Global.odd%2Fname%25"));

  // The namespace is read at each call.
  const std::string other = test_namespace() + "-other";
  ::setenv("ORVENA_NS", other.c_str(), 1);
  // The variable set just above puts this same name into another namespace, where it is a new
  // object. Results are saved and the variable restored before any ASSERT, so a failure can't
  // leave later tests in the other namespace.
  HANDLE elsewhere = CreateEventW(nullptr, FALSE, FALSE, u"Global\\odd/name%");
  const DWORD created = GetLastError();
  const bool in_other = file_exists(other + ".Global.odd%2Fname%25");
  ::setenv("ORVENA_NS", test_namespace().c_str(), 1);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(created, ERROR_SUCCESS);
  EXPECT_TRUE(in_other);
  CloseHandle(elsewhere);
  EXPECT_FALSE(file_exists(other + ".Global.odd%2Fname%25"));
  CloseHandle(local);
  CloseHandle(global);
  EXPECT_TRUE(namespace_files().empty());
}

TEST(KernelNamedObjects, EveryoneDescriptorGivesMode0666WhateverTheUmask) {
  PSECURITY_DESCRIPTOR everyone = nullptr, system_only = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      u"D:(A;;GRGW;;;WD)", SDDL_REVISION_1, &everyone, nullptr));
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      u"D:P(A;;GA;;;SY)", SDDL_REVISION_1, &system_only, nullptr));
  SECURITY_DESCRIPTOR null_dacl{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&null_dacl, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&null_dacl, TRUE, nullptr, FALSE));
  struct {
    const char* what;
    PSECURITY_DESCRIPTOR descriptor;
    bool with_attributes;
    unsigned mode;
  } cases[] = {{"everyone", everyone, true, 0666},
               {"null DACL", &null_dacl, true, 0666},
               {"system only", system_only, true, 0600},
               {"no descriptor", nullptr, true, 0600},
               {"no attributes", nullptr, false, 0600}};
  // Umask 077 would clear every group and other bit from a mode given at creation, so getting 0666
  // shows the mode doesn't depend on the umask; the old mask is restored after the loop.
  const mode_t old_umask = ::umask(077);
  for (const auto& c : cases) {
    for (const KindCase& k : kKinds) {
      SCOPED_TRACE(std::string(c.what) + " " + k.kind);
      SECURITY_ATTRIBUTES sa{sizeof sa, c.descriptor, FALSE};
      const std::string name = std::string("Global\\mode-") + k.kind;
      HANDLE handle = k.create(c.with_attributes ? &sa : nullptr, w(name).c_str());
      ASSERT_NE(handle, nullptr);
      // Each object is closed before the next case creates the same name, so every case gets a
      // fresh file with its own mode.
      EXPECT_EQ(file_mode(file_of(name)), c.mode);
      CloseHandle(handle);
    }
  }
  ::umask(old_umask);
  LocalFree(everyone);
  LocalFree(system_only);
}

}  // namespace

namespace {

TEST(KernelNamedObjects, ARemovalCutShortByAKillIsFinishedByTheNextCaller) {
  Helper helper;
  ASSERT_TRUE(helper.start({"hold-event", "Global\\half-removed"}));
  // What a holder killed between marking the segment removed and removing its name
  // leaves: the mark (the word after the magic and the kind) with the name still there.
  const std::string path = "/dev/shm/" + file_of("Global\\half-removed");
  // Writes the 32-bit value 1 at byte 12, where the comment above places the mark, faking that
  // state without having to kill the helper at that exact moment.
  const std::uint32_t removed = 1;
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, &removed, sizeof removed, 12), static_cast<ssize_t>(sizeof removed));
  ::close(fd);
  helper.kill_hard();

  // The open must treat the marked segment as gone and finish removing its name, so the create
  // below makes a new object with ERROR_SUCCESS.
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\half-removed"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(file_exists(file_of("Global\\half-removed")));
  HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"Global\\half-removed");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fresh);
}

}  // namespace
