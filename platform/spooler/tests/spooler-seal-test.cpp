// A job accepted (EndDocPrinter returned) whose record a power cut took back, so that
// it is still recorded as spooling, is queued after the restart from its spool file's
// seal; a file whose seal is missing or does not match its data stays dropped.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;

namespace {

// What the power cut left of a job's spool file.
struct Damage {
  const char* name;
  void (*apply)(const std::string& path);
};

void leave_whole(const std::string&) {}
void cut_a_byte_of_data(const std::string& path) {
  std::string bytes = read_file(path);
  bytes.erase(bytes.size() / 2, 1);
  write_file(path, bytes);
}
void change_a_byte_of_data(const std::string& path) {
  std::string bytes = read_file(path);
  bytes[bytes.size() / 2] ^= 0x01;
  write_file(path, bytes);
}
void lose_the_seal(const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 200 * 1024), 0); }

// The job's record as the power cut left it: back to spooling, its size and pages unknown.
void take_back_end_of_document(const std::string& database, DWORD job) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  const std::string sql = "UPDATE jobs SET status = " + std::to_string(JOB_STATUS_SPOOLING) +
                          ", size = 0, total_pages = 0 WHERE id = " + std::to_string(job);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  EXPECT_EQ(sqlite3_changes(db), 1) << "job " << job << " has no record";
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(SpoolerSeal, AcceptedJobWithoutItsRecordIsQueuedFromAWholeSealOnly) {
  const std::vector<Damage> damages = {{"whole", leave_whole},
                                       {"a byte of data cut out", cut_a_byte_of_data},
                                       {"a byte of data changed", change_a_byte_of_data},
                                       {"the seal lost", lose_the_seal}};
  Daemon daemon;
  add_test_printers();
  // Nothing prints before the daemon dies.
  write_file(daemon.path("port-TEST2.hold"), "");
  std::vector<DWORD> jobs;
  std::vector<std::string> data;
  for (std::size_t i = 0; i < damages.size(); ++i) {
    data.push_back(std::string(200 * 1024 + 7 * i, static_cast<char>('a' + i)));
    jobs.push_back(print_raw(u"Plain", data.back()));
    ASSERT_NE(jobs.back(), 0u) << damages[i].name;
  }
  daemon.kill_hard();
  for (std::size_t i = 0; i < damages.size(); ++i) {
    take_back_end_of_document(daemon.path("var/spoold.db"), jobs[i]);
    damages[i].apply(daemon.path("spool/" + std::to_string(jobs[i]) + ".spl"));
  }
  unlink(daemon.path("port-TEST2.hold").c_str());
  unlink(daemon.path("port-TEST2.out").c_str());
  daemon.start();

  for (std::size_t i = 0; i < damages.size(); ++i) {
    SCOPED_TRACE(damages[i].name);
    EXPECT_TRUE(wait_until([&] { return job_gone(u"Plain", jobs[i]); })) << "job " << jobs[i] << " stayed queued";
    auto outcome = run_program({ORVENA_CLI, "wait", std::to_string(jobs[i])});
    if (i == 0)
      EXPECT_EQ(outcome.status, 0) << outcome.output;
    else
      EXPECT_NE(outcome.status, 0) << outcome.output;
  }
  // The recovered job printed whole, and only once; the seal never reached the printer.
  EXPECT_EQ(read_file(daemon.path("port-TEST2.out")), data[0]);
}

}  // namespace
