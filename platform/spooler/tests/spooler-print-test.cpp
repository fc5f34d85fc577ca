// Printing through the real daemon onto the test monitors: the port protocol and
// byte order, copies by restart through the language monitor, job control while
// printing, write failures, and the job's outcome.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;
using orvena::spooler::to_utf8;

namespace {

// Splits at each '\n' and drops any text after the last newline. "a\nb" gives {"a"}, and empty
// text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The log without the WritePort lines, for checking the call order.
std::vector<std::string> calls_without_writes(const std::string& log) {
  // rfind(prefix, 0) can only match at position 0, so this keeps each line that does not start
  // with "WritePort".
  std::vector<std::string> out;
  for (auto& l : lines(log))
    if (l.rfind("WritePort", 0) != 0) out.push_back(l);
  return out;
}

TEST(SpoolerPrint, PortMonitorAloneGetsTheBytesInOrderAndTheJobEnds) {
  Daemon daemon;
  add_test_printers();
  // 1536 KiB is 24 pieces of 64 KiB; the extra 17 bytes mean the data cannot be cut into full
  // pieces only.
  const std::string data = random_bytes(1536 * 1024 + 17, 1);
  DWORD job = print_raw(u"Plain", data);
  ASSERT_NE(job, 0u) << "print_raw failed, error " << GetLastError();
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", job); })) << "job " << job << " did not finish";
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), data);
  auto calls = calls_without_writes(read_file(daemon.path("port-TEST2.log")));
  // OpenPort, then one StartDocPort carrying the printer, job id, level and document name, then
  // EndDocPort; there is no ClosePort while the service runs.
  std::vector<std::string> expected = {"OpenPort", "StartDocPort Plain job " + std::to_string(job) +
                                                       " level 1 doc test document",
                                       "EndDocPort"};
  EXPECT_EQ(calls, expected);
  // Pieces never exceed the spooler's piece size.
  for (auto& l : lines(read_file(daemon.path("port-TEST2.log")))) {
    if (l.rfind("WritePort ", 0) == 0) {
      // substr(10) skips "WritePort " (nine letters and a space), and stoul reads the piece size
      // that follows.
      EXPECT_LE(std::stoul(l.substr(10)), 64u * 1024);
    }
  }
  // The port is closed when the service stops.
  EXPECT_EQ(daemon.stop(), 0);
  EXPECT_EQ(lines(read_file(daemon.path("port-TEST2.log"))).back(), "ClosePort");
}

TEST(SpoolerPrint, CopiesFromTheJobDeviceModeRunThroughRestart) {
  Daemon daemon;
  add_test_printers();
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_COPIES;
  dm.dmCopies = 3;
  // The literal is split so that the escape \x1b ends before "ENDJOB". Written as one literal, E
  // and D are hex digits and would become part of the escape.
  const std::string data = "\x1bSTJOB\r card \x1b" "ENDJOB\r";
  DWORD job = print_raw(u"Card", data, &dm);
  ASSERT_NE(job, 0u) << "print_raw failed, error " << GetLastError();
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Card", job); })) << "job " << job << " did not finish";
  // Three copies put the data on the port three times, one whole pass per copy.
  EXPECT_EQ(read_file(daemon.path("port-TEST1.out")), data + data + data);
  std::string lm = read_file(daemon.path("lm.log"));
  auto requested = lm.find("requested copies: 3");
  auto second = lm.find("remaining copies: 2");
  auto third = lm.find("remaining copies: 1");
  EXPECT_NE(requested, std::string::npos) << lm;
  // Given the npos check on third, second < third also proves second was found. The chain
  // therefore shows requested 3, remaining 2 and remaining 1 in that order.
  EXPECT_LT(requested, second);
  EXPECT_LT(second, third);
  EXPECT_NE(third, std::string::npos) << lm;
  EXPECT_EQ(lm.find("failed"), std::string::npos) << lm;
  auto calls = calls_without_writes(read_file(daemon.path("port-TEST1.log")));
  std::string start = "StartDocPort Card job " + std::to_string(job) + " level 1 doc test document";
  // The port is opened once. Each copy is its own document preceded by SetPortTimeOuts 10000, so 3
  // copies give three StartDocPort/EndDocPort pairs.
  std::vector<std::string> expected = {"OpenPort",   "SetPortTimeOuts 10000", start, "EndDocPort",
                                       "SetPortTimeOuts 10000", start, "EndDocPort", "SetPortTimeOuts 10000",
                                       start, "EndDocPort"};
  EXPECT_EQ(calls, expected);
}

TEST(SpoolerPrint, DeleteWhilePrintingStopsTheDataAndEndsTheDocument) {
  Daemon daemon;
  add_test_printers();
  // With the hold file present before printing, the port holds its writes, so the job stays
  // printing long enough to be deleted.
  write_file(daemon.path("port-TEST2.hold"), "");
  DWORD job = print_raw(u"Plain", random_bytes(512 * 1024, 2));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_printing(u"Plain", job); })) << "job never started printing";
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Plain", &h, nullptr));
  ASSERT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE));
  // The hold is lifted only after the delete has been requested, so the job is cut off partway.
  unlink(daemon.path("port-TEST2.hold").c_str());
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", job); }));
  ClosePrinter(h);
  EXPECT_LT(read_file(daemon.path("port-TEST2.out")).size(), 512u * 1024);
  EXPECT_EQ(calls_without_writes(read_file(daemon.path("port-TEST2.log"))).back(), "EndDocPort");
  auto result = run_program({ORVENA_CLI, "wait", std::to_string(job)});
  // The CLI's wait exits nonzero for this job, which was deleted rather than printed; the retried
  // job below gives status 0 instead.
  EXPECT_NE(result.status, 0) << result.output;
}

TEST(SpoolerPrint, DeletingAPrinterDoesNotWaitForAWriteInProgress) {
  Daemon daemon;
  add_test_printers();
  write_file(daemon.path("port-TEST2.hold"), "");
  // However the test ends, the port lets its write go so that the daemon can stop.
  std::shared_ptr<void> release_port(nullptr, [&](void*) { unlink(daemon.path("port-TEST2.hold").c_str()); });
  DWORD job = print_raw(u"Plain", random_bytes(256 * 1024, 3));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_printing(u"Plain", job); })) << "job never started printing";

  // The port holds its write; DeletePrinter returns all the same.
  auto deleted = std::async(std::launch::async, [] {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    bool ok = OpenPrinterW(u"Plain", &h, &admin) && DeletePrinter(h);
    if (h) ClosePrinter(h);
    return ok;
  });
  ASSERT_EQ(deleted.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "DeletePrinter waited for the port";
  EXPECT_TRUE(deleted.get());
  HANDLE gone = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"Plain", &gone, nullptr));
  // The queue's name is gone at once, although its job's write is still held.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

  // Once the port lets the write go, the document ends and the port is closed.
  unlink(daemon.path("port-TEST2.hold").c_str());
  // Here ClosePort comes while the daemon still runs, whereas in the first test it came only at
  // stop.
  EXPECT_TRUE(wait_until([&] {
    auto calls = calls_without_writes(read_file(daemon.path("port-TEST2.log")));
    return !calls.empty() && calls.back() == "ClosePort";
  })) << read_file(daemon.path("port-TEST2.log"));
  // The job was cut short, so less than its 256 KiB reached the port.
  EXPECT_LT(read_file(daemon.path("port-TEST2.out")).size(), 256u * 1024);
  EXPECT_EQ(daemon.stop(), 0);
}

TEST(SpoolerPrint, FailedWritesMarkTheJobInErrorAndAreRetried) {
  Daemon daemon;
  add_test_printers();
  // While the fail file exists, the port's writes fail.
  write_file(daemon.path("port-TEST2.fail"), "");
  DWORD job = print_raw(u"Plain", "retry me");
  ASSERT_NE(job, 0u);
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Plain", &h, nullptr));
  ASSERT_TRUE(wait_until([&] {
    BYTE buffer[1024];
    DWORD needed = 0;
    // Level 1 fits the 1024-byte stack buffer; the job must show JOB_STATUS_ERROR while writes
    // fail.
    return GetJobW(h, job, 1, buffer, sizeof buffer, &needed) &&
           (reinterpret_cast<JOB_INFO_1W*>(buffer)->Status & JOB_STATUS_ERROR);
  })) << "job never showed the error";
  unlink(daemon.path("port-TEST2.fail").c_str());
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", job); }));
  ClosePrinter(h);
  // After the retry the output holds "retry me" exactly once, so the failed attempts left no bytes
  // in it.
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "retry me");
  auto result = run_program({ORVENA_CLI, "wait", std::to_string(job)});
  EXPECT_EQ(result.status, 0) << result.output;
}

TEST(SpoolerPrint, JobInfoCarriesDocumentPagesDeviceModeAndStatusText) {
  Daemon daemon;
  add_test_printers();
  // Holding the Card port keeps the job queued while its info is read and changed.
  write_file(daemon.path("port-TEST1.hold"), "");
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_COPIES;
  dm.dmCopies = 2;
  DWORD job = print_raw(u"Card", "abc", &dm);
  ASSERT_NE(job, 0u);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW full{const_cast<LPWSTR>(u"RAW"), nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(u"Card", &h, &full));
  DWORD needed = 0;
  // The first call passes no buffer; it fails with ERROR_INSUFFICIENT_BUFFER and sets needed,
  // which sizes the second call.
  ASSERT_FALSE(GetJobW(h, job, 2, nullptr, 0, &needed));
  ASSERT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetJobW(h, job, 2, buffer.data(), needed, &needed));
  auto* info = reinterpret_cast<JOB_INFO_2W*>(buffer.data());
  EXPECT_EQ(info->JobId, job);
  EXPECT_EQ(to_utf8(info->pDocument), "test document");
  EXPECT_EQ(to_utf8(info->pDatatype), "RAW");
  EXPECT_EQ(info->TotalPages, 1u);
  ASSERT_NE(info->pDevMode, nullptr);
  // The job's device mode keeps the caller's dmCopies of 2.
  EXPECT_EQ(info->pDevMode->dmCopies, 2);
  EXPECT_GE(info->Submitted.wYear, 2024);

  std::vector<BYTE> one(1000);
  ASSERT_TRUE(GetJobW(h, job, 1, one.data(), 1000, &needed));
  // SetJobW level 1 sends back the buffer GetJob returned, with only pStatus pointing at new text,
  // so the other fields go back unchanged.
  reinterpret_cast<JOB_INFO_1W*>(one.data())->pStatus = const_cast<LPWSTR>(u"printing panel Y on front, card 1");
  ASSERT_TRUE(SetJobW(h, job, 1, one.data(), 0));
  ASSERT_TRUE(GetJobW(h, job, 1, one.data(), 1000, &needed));
  EXPECT_EQ(to_utf8(reinterpret_cast<JOB_INFO_1W*>(one.data())->pStatus), "printing panel Y on front, card 1");
  unlink(daemon.path("port-TEST1.hold").c_str());
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Card", job); }));
  ClosePrinter(h);
  auto result = run_program({ORVENA_CLI, "wait", std::to_string(job)});
  EXPECT_EQ(result.status, 0) << result.output;
}

// The queue may start the port's document while EndDoc flushes a job; a job paused or
// deleted before its end must still send nothing until its turn: any document begun
// for it early ends empty, and the job's bytes go out once, after its last start.
TEST(SpoolerPrint, AJobPausedOrDeletedBeforeItsEndSendsNothingEarly) {
  // Each pass starts its own daemon, destroyed at the end of the pass, so the paused and deleted
  // runs share no queue.
  for (DWORD command : {DWORD{JOB_CONTROL_PAUSE}, DWORD{JOB_CONTROL_DELETE}}) {
    SCOPED_TRACE(command == JOB_CONTROL_PAUSE ? "paused" : "deleted");
    Daemon daemon;
    add_test_printers();
    const std::string data = random_bytes(256 * 1024, 3);
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Plain", &h, nullptr));
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"test document"), nullptr, const_cast<LPWSTR>(u"RAW")};
    DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u) << "StartDocPrinterW failed, error " << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), &written));
    // The control lands between the data and EndDocPrinter, which is the window in which the queue
    // may already start a port document.
    ASSERT_TRUE(SetJobW(h, job, 0, nullptr, command));
    ASSERT_TRUE(EndDocPrinter(h));
    const std::string log_path = daemon.path("port-TEST2.log");
    // The queue either began a document for the job and ended it, or never began one.
    wait_until([&] { return read_file(log_path).find("EndDocPort") != std::string::npos; },
               std::chrono::milliseconds(500));
    EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), "") << "bytes sent before the job's turn";
    if (command == JOB_CONTROL_PAUSE) {
      ASSERT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_RESUME));
      ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", job); })) << "job " << job << " did not finish";
      EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), data);
      const std::string log = read_file(log_path);
      // The first WritePort must come after the last StartDocPort, so the bytes belong only to the
      // document begun after the resume.
      EXPECT_GT(log.find("WritePort"), log.rfind("StartDocPort")) << log;
    } else {
      ASSERT_TRUE(wait_until([&] { return job_gone(u"Plain", job); })) << "job " << job << " did not finish";
      // A deleted job writes nothing at all, whether or not an empty document was begun for it.
      EXPECT_EQ(read_file(log_path).find("WritePort"), std::string::npos) << read_file(log_path);
    }
    ClosePrinter(h);
  }
}

}  // namespace
