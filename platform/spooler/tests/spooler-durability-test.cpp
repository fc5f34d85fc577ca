// A job whose EndDocPrinter returned survives kill -9 of the daemon, while
// spooling or printing, and prints after the restart; a document that was never
// ended is dropped.
#include <gtest/gtest.h>

#include "platform/base/win32-errors.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;

namespace {

TEST(SpoolerDurability, AcceptedJobsSurviveKillDuringSpoolingAndPrinting) {
  Daemon daemon;
  add_test_printers();
  write_file(daemon.path("port-TEST2.hold"), "");
  const std::string first(300 * 1024, 'A');
  const std::string second = "second job";
  DWORD a = print_raw(u"Plain", first);
  ASSERT_NE(a, 0u);
  ASSERT_TRUE(wait_until([&] { return job_printing(u"Plain", a); })) << "job " << a << " never started printing";
  DWORD b = print_raw(u"Plain", second);
  ASSERT_NE(b, 0u);

  // A third document is still being spooled when the daemon dies.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Plain", &h, nullptr));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"unfinished"), nullptr, nullptr};
  DWORD c = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(c, 0u);
  std::string partial(2 * 1024 * 1024, 'C');  // more than one piece: reaches the daemon
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(h, partial.data(), static_cast<DWORD>(partial.size()), &written));

  daemon.kill_hard();
  ClosePrinter(h);
  unlink(daemon.path("port-TEST2.hold").c_str());
  unlink(daemon.path("port-TEST2.out").c_str());
  daemon.start();

  ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", a) && job_gone(u"Plain", b); }))
      << "jobs " << a << " and " << b << " did not print after the restart";
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), first + second);
  EXPECT_TRUE(job_gone(u"Plain", c));
  auto done = run_program({ORVENA_CLI, "wait", std::to_string(a)});
  EXPECT_EQ(done.status, 0) << done.output;
  auto dropped = run_program({ORVENA_CLI, "wait", std::to_string(c)});
  EXPECT_NE(dropped.status, 0) << dropped.output;
}

TEST(SpoolerDurability, AClientDyingMidDocumentLeavesNoJobOrSpoolFile) {
  Daemon daemon;
  add_test_printers();
  // A document of this process stays open meanwhile and is not affected.
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Plain", &h, nullptr));
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"mine"), nullptr, nullptr};
  DWORD mine = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(mine, 0u);

  RunResult dead = run_program({ORVENA_DYING_CLIENT, "Plain"});
  ASSERT_EQ(dead.status, 128 + 9) << dead.output;
  DWORD job = static_cast<DWORD>(std::stoul(dead.output));
  EXPECT_TRUE(wait_until([&] { return job_gone(u"Plain", job); })) << "job " << job << " kept after its client died";
  // The record goes first, the file right after it.
  EXPECT_TRUE(wait_until([&] { return !file_exists(daemon.path("spool/" + std::to_string(job) + ".spl")); }))
      << "the spool file of job " << job << " stayed";

  DWORD written = 0;
  char data[] = "still mine";
  EXPECT_TRUE(WritePrinter(h, data, sizeof data - 1, &written));
  EXPECT_TRUE(EndDocPrinter(h));
  ClosePrinter(h);
  EXPECT_TRUE(wait_until([&] { return job_gone(u"Plain", mine); }));
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "still mine");
}

}  // namespace
