// The spooler's state (records and spool files) on a 2 MB file system: a job too
// large for it is refused and leaves nothing behind, and a queue whose job state
// cannot be written takes no work (printing nothing twice) until it can.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/base/win32-errors.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;

namespace {

// The runtime root's var/ and spool/ on one 2 MB tmpfs at root/small, in a mount
// namespace of this process (and the daemon it starts) alone.
void small_state_folders(const std::string& root) {
  const std::string small = root + "/small";
  for (const std::string& dir : {small, root + "/var", root + "/spool"}) ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
  ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m,mode=0700"), 0) << std::strerror(errno);
  for (const char* name : {"var", "spool"}) {
    const std::string inside = small + "/" + name, outside = root + "/" + name;
    ASSERT_EQ(mkdir(inside.c_str(), 0700), 0);
    ASSERT_EQ(mount(inside.c_str(), outside.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  }
}

// Detaches the mounts of small_state_folders before the daemon's root is removed.
struct SmallStateMounts {
  std::string root;
  ~SmallStateMounts() {
    for (const char* name : {"var", "spool", "small"}) umount2((root + "/" + name).c_str(), MNT_DETACH);
  }
};

// Fills the small file system to its last byte; the file's path.
std::string fill_up(const Daemon& daemon) {
  const std::string filler = daemon.path("small/filler");
  std::ofstream out(filler, std::ios::binary);
  const std::string block(4096, 'F');
  while (out.write(block.data(), block.size()) && out.flush()) {
  }
  return filler;
}

DWORD printer_status(const std::u16string& printer) {
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return ~0u;
  alignas(PRINTER_INFO_2W) BYTE buffer[4096];
  DWORD needed = 0;
  DWORD status = GetPrinterW(h, 2, buffer, sizeof buffer, &needed) ? reinterpret_cast<PRINTER_INFO_2W*>(buffer)->Status
                                                                      : ~0u;
  ClosePrinter(h);
  return status;
}

class SpoolerFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a 2 MB file system for the spooler's state needs root";
    // Once, before any thread: the namespace is this process's and its children's.
    static const int made = [] {
      if (unshare(CLONE_NEWNS) != 0) return errno;
      return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
    }();
    ASSERT_EQ(made, 0) << "no private mount namespace: " << std::strerror(made);
  }
};

TEST_F(SpoolerFullDisk, ATooLargeJobIsRefusedAndLeavesNoFileOrRecord) {
  Daemon daemon({{}, {}, small_state_folders});
  SmallStateMounts mounts{daemon.root()};
  add_test_printers();
  HeldPort held(daemon.path("port-TEST2.hold"));
  DWORD before = print_raw(u"Plain", "the job before");
  ASSERT_NE(before, 0u);

  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Plain", &h, nullptr));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"too large"), nullptr, nullptr};
  DWORD large = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(large, 0u);
  const std::string data(3 * 1024 * 1024, 'L');
  DWORD written = 0;
  EXPECT_FALSE(WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
  EXPECT_EQ(GetLastError(), ERROR_NO_SPOOL_SPACE);
  // Gone at once, while its client still lives and has not aborted it.
  EXPECT_TRUE(job_gone(u"Plain", large));
  EXPECT_FALSE(file_exists(daemon.path("spool/" + std::to_string(large) + ".spl")));

  held.release();
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", before); })) << "the job before did not print";
  DWORD after = print_raw(u"Plain", ", the job after");
  ASSERT_NE(after, 0u) << "the space of the refused job was not given back";
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", after); }));
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "the job before, the job after");
  ClosePrinter(h);
}

TEST_F(SpoolerFullDisk, AQueueWhoseStateCannotBeWrittenTakesNoWorkUntilItCan) {
  Daemon daemon({{}, {}, small_state_folders});
  SmallStateMounts mounts{daemon.root()};
  add_test_printers();
  HeldPort held(daemon.path("port-TEST2.hold"));
  DWORD first = print_raw(u"Plain", "first");
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(wait_until([&] { return job_printing(u"Plain", first); }));
  DWORD second = print_raw(u"Plain", "+second");
  ASSERT_NE(second, 0u);

  const std::string filler = fill_up(daemon);
  held.release();
  // The first job's data goes out, its outcome cannot be recorded: the queue says
  // so and holds the second job rather than print anything it cannot record.
  ASSERT_TRUE(wait_until([] { return (printer_status(u"Plain") & PRINTER_STATUS_ERROR) != 0; }))
      << "the queue did not show that its state cannot be written; status " << printer_status(u"Plain");
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "first");
  EXPECT_FALSE(job_gone(u"Plain", second));

  unlink(filler.c_str());
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", first) && job_gone(u"Plain", second); }))
      << "the queue did not take work again once its state could be written";
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "first+second");
  EXPECT_EQ(printer_status(u"Plain") & PRINTER_STATUS_ERROR, 0u);
  EXPECT_NE(read_file(daemon.path("log/spoold.log")).find("job state cannot be written"), std::string::npos);
}

}  // namespace
