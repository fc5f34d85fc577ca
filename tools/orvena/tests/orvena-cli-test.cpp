// The `orvena` command against a real daemon: queues, jobs, printer data, status
// queries, the service, errors and help, in human and JSON output.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/spooler/spoold-spool-seal.h"
#include "platform/spooler/tests/spooler-fixture.h"

using namespace orvena::spooler::testing;

namespace {

// Puts the orvena binary's path in front of the arguments; the list is taken by value, so the
// caller's list is left unchanged.
RunResult orvena(std::vector<std::string> args) {
  args.insert(args.begin(), ORVENA_CLI);
  return run_program(args);
}

// The same with its error output after its output.
RunResult orvena_with_errors(std::vector<std::string> args) {
  args.insert(args.begin(), ORVENA_CLI);
  return run_program(args, {.merge_errors = true});
}

TEST(OrvenaCli, PrintRawStreamsAFileOfAnySizeAndRefusesWhatIsNotAFile) {
  Daemon daemon;
  ASSERT_EQ(orvena({"add-printer", "Held", "--port", "TEST1", "--driver", "Card Driver"}).status, 0);
  write_file(daemon.path("port-TEST1.hold"), "");  // the job stays spooled: its size can be seen

  mkfifo(daemon.path("fifo").c_str(), 0600);
  // Neither the path built from an empty name nor the FIFO is a regular file, and print-raw must
  // refuse both with exit status 1.
  for (const char* name : {"", "fifo"}) {
    SCOPED_TRACE(std::string("not a file: ") + daemon.path(name));
    auto refused = orvena_with_errors({"print-raw", "-P", "Held", daemon.path(name)});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("is not a regular file"), std::string::npos) << refused.output;
  }

  // More than 32 bits of size, sparse: reading it costs no disk.
  constexpr std::uint64_t kBig = (std::uint64_t{4} << 30) + (1 << 20);
  const std::string big = daemon.path("big.bin");
  write_file(big, "");
  // Extends the empty file to kBig, which is 4294967296 + 1048576 = 4296015872 bytes, without
  // writing any data.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kBig)), 0);
  auto sent = orvena({"--json", "print-raw", "-P", "Held", big});
  ASSERT_EQ(sent.status, 0) << sent.output;
  // A size that wrapped at 32 bits would show 4296015872 mod 2^32 = 1048576 here, so the full byte
  // count proves 64-bit sizes all the way through.
  EXPECT_NE(sent.output.find("\"bytes\":" + std::to_string(kBig) + "}"), std::string::npos) << sent.output;
  rusage children{};
  // RUSAGE_CHILDREN covers the children waited for so far, which are the orvena runs; on Linux
  // ru_maxrss is in kilobytes, so the limit is 1 GiB.
  getrusage(RUSAGE_CHILDREN, &children);
  // A quarter of the file: far below holding it, with room for the sanitizers' own memory.
  EXPECT_LT(children.ru_maxrss, 1024 * 1024) << "kB: the file was held in memory";
  std::uint64_t spooled = 0;
  // Takes the largest regular file in the spool directory as the held job, because its size must
  // equal the data plus the seal.
  for (const auto& entry : std::filesystem::directory_iterator(daemon.path("spool")))
    if (entry.is_regular_file()) spooled = std::max<std::uint64_t>(spooled, entry.file_size());
  EXPECT_EQ(spooled, kBig + orvena::spoold::kSpoolSealSize) << "the spooled job lost bytes";
  // stoul reads the digits after "job": and stops at the first non-digit, so the rest of the JSON
  // is ignored.
  const std::string job = std::to_string(std::stoul(sent.output.substr(sent.output.find("\"job\":") + 6)));
  EXPECT_EQ(orvena({"cancel", job}).status, 0);
  // Removes the hold only after the cancel, so the job cannot finish first; the wait then exits
  // with 1 because the job went without completing.
  unlink(daemon.path("port-TEST1.hold").c_str());
  EXPECT_EQ(orvena({"wait", job, "--timeout", "30"}).status, 1) << "the cancelled job did not go";
}

TEST(OrvenaCli, ManagesQueuesJobsAndData) {
  Daemon daemon;
  auto added = orvena({"add-printer", "Card", "--port", "TEST1", "--driver", "Card Driver"});
  ASSERT_EQ(added.status, 0) << added.output;
  EXPECT_EQ(added.output, "printer \"Card\" added on port TEST1 with driver Card Driver\n");
  ASSERT_EQ(orvena({"add-printer", "Plain", "--port", "TEST2", "--driver", "Plain Driver"}).status, 0);

  auto listed = orvena({"--json", "printers"});
  ASSERT_EQ(listed.status, 0);
  // Exact JSON text: Card, added first, is expected to be the default; both queues are empty and
  // ready.
  EXPECT_EQ(listed.output,
            "[{\"name\":\"Card\",\"port\":\"TEST1\",\"driver\":\"Card Driver\",\"status\":0,\"state\":\"ready\","
            "\"jobs\":0,\"default\":true},{\"name\":\"Plain\",\"port\":\"TEST2\",\"driver\":\"Plain Driver\","
            "\"status\":0,\"state\":\"ready\",\"jobs\":0,\"default\":false}]\n");

  write_file(daemon.path("job.bin"), "raw card bytes");
  auto printed = orvena({"--json", "print-raw", "-P", "Plain", daemon.path("job.bin")});
  ASSERT_EQ(printed.status, 0) << printed.output;
  auto at = printed.output.find("\"job\":");
  ASSERT_NE(at, std::string::npos) << printed.output;
  std::string job = std::to_string(std::stoul(printed.output.substr(at + 6)));
  auto waited = orvena({"wait", job, "--timeout", "30"});
  EXPECT_EQ(waited.status, 0) << waited.output;
  EXPECT_EQ(waited.output, "job " + job + " completed\n");
  // The TEST2 port writes what it receives to port-TEST2.out, so the raw bytes must arrive there
  // unchanged.
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "raw card bytes");

  // With TEST1 held, the titled job stays in the queue long enough for the jobs listing to show
  // its title.
  write_file(daemon.path("port-TEST1.hold"), "");
  auto held = orvena({"--json", "print-raw", "-P", "Card", "--title", "held", daemon.path("job.bin")});
  ASSERT_EQ(held.status, 0);
  std::string held_job = std::to_string(std::stoul(held.output.substr(held.output.find("\"job\":") + 6)));
  auto jobs = orvena({"jobs", "-P", "Card"});
  EXPECT_NE(jobs.output.find("held"), std::string::npos) << jobs.output;
  auto cancelled = orvena({"cancel", held_job});
  EXPECT_EQ(cancelled.status, 0) << cancelled.output;
  unlink(daemon.path("port-TEST1.hold").c_str());
  EXPECT_EQ(orvena({"wait", held_job}).status, 1);

  EXPECT_EQ(orvena({"set-data", "-P", "Card", "bits_per_pixel", "24", "--type", "dword"}).status, 0);
  EXPECT_EQ(orvena({"get-data", "-P", "Card", "bits_per_pixel"}).output, "24\n");
  EXPECT_EQ(orvena({"set-data", "-P", "Card", "debug_renderer", "yes"}).status, 0);
  EXPECT_EQ(orvena({"get-data", "-P", "Card", "debug_renderer"}).output, "yes\n");
  EXPECT_EQ(orvena({"query", "-P", "Card", "Version"}).output, "Version: TEST1 firmware 1.2.3\n");

  auto bad = orvena({"get-data", "-P", "Nope", "x"});
  EXPECT_EQ(bad.status, 1);
  // "12z" is not a valid dword, so set-data must fail instead of storing part of the number.
  auto bad_type = orvena({"set-data", "-P", "Card", "x", "12z", "--type", "dword"});
  EXPECT_EQ(bad_type.status, 1);
  // Only a nonzero status is required for a query the printer does not answer, not any particular
  // code.
  EXPECT_NE(orvena({"query", "-P", "Card", "Colour"}).status, 0);
  auto help = orvena({"wait", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("exit 0 only when it printed without error"), std::string::npos) << help.output;

  EXPECT_EQ(orvena({"delete-printer", "Plain"}).status, 0);
  EXPECT_EQ(orvena({"spooler", "status"}).status, 0);
  auto stopped = orvena({"spooler", "stop"});
  EXPECT_EQ(stopped.status, 0) << stopped.output;
  // spooler status reports 3 once the service is stopped, and 0 while it runs.
  EXPECT_EQ(orvena({"spooler", "status"}).status, 3);
  EXPECT_EQ(daemon.stop(), 0);
  daemon.start();
  // After the restart, the deleted queue must still be absent, which shows that the deletion was
  // stored and not only applied in memory.
  EXPECT_EQ(orvena({"printers"}).output.find("Plain"), std::string::npos);
}

}  // namespace
