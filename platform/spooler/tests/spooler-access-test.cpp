// Administer operations and other users' jobs are refused with ERROR_ACCESS_DENIED
// for a peer that is neither root nor the daemon's user (decided from the socket's
// peer credentials); using a printer stays open to everyone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/win32-errors.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;

namespace {

TEST(SpoolerAccess, OtherUsersCannotAdministerButCanPrint) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as another user";
  Daemon daemon;
  add_test_printers();
  write_file(daemon.path("port-TEST1.hold"), "");
  DWORD job = print_raw(u"Card", "root's job");
  ASSERT_NE(job, 0u);
  auto result = run_program({ORVENA_PEER_PROBE, "Card", std::to_string(job)});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string expected =
      "AddPrinter=5\nOpenPrinterAdminister=5\nOpenPrinterUse=0\nSetPrinterData=5\nSetPrinter=5\nSetJob=5\n"
      "DeletePrinter=5\nSetDefaultPrinter=5\nGetJob=0\nStartDoc=0\nSetOwnJob=0\nEndDoc=0\n"
      "OpenSCManagerAll=5\nOpenServiceStop=5\nQueryServiceStatus=0\n";
  EXPECT_EQ(result.output, expected);
  // State and spool files are private to the service.
  struct stat st;
  ASSERT_EQ(stat(daemon.path("spool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  ASSERT_EQ(stat(daemon.path("var/spoold.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  unlink(daemon.path("port-TEST1.hold").c_str());
}

}  // namespace
