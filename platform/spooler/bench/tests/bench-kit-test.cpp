// Tests of the benchmark's measuring kit: the job reader against pieces of any size
// and damaged jobs, the TCP sink with real connections on 127.0.0.1, the matching of
// arrivals to submitted jobs, and the verdict.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/spooler/bench/bench-report.h"
#include "platform/spooler/bench/bench-run.h"
#include "platform/spooler/bench/job-payload.h"
#include "platform/spooler/bench/socket-sink.h"

namespace orvena::spooler::bench {
namespace {

using namespace std::chrono_literals;

// The cases cover the largest job number, one past it, a non-digit, a wrong prefix case, a wrong
// suffix character and a length one byte short.
TEST(JobTag, ReadsOnlyWholeTags) {
  struct Case {
    std::string tag;
    std::optional<std::uint32_t> job;
  } cases[] = {
      {"job-0000000042-\n", 42},
      {"job-4294967295-\n", 4294967295u},
      {"job-4294967296-\n", std::nullopt},  // does not fit a job number
      {"job-00000x0042-\n", std::nullopt},
      {"Job-0000000042-\n", std::nullopt},
      {"job-0000000042+\n", std::nullopt},
      {"job-000000042-\n", std::nullopt},  // one byte short
  };
  for (const auto& c : cases) EXPECT_EQ(read_job_tag(c.tag), c.job) << c.tag;
}

// One 5000-byte job numbered 7, damaged or cut per case, then fed to a fresh reader in pieces of
// each size.
TEST(JobReader, ChecksEveryByteWhateverThePieces) {
  const std::string whole = make_job_payload(7, 5000);
  struct Case {
    const char* what;
    std::size_t flip;  // offset of a damaged byte; npos for none
    std::size_t cut;   // bytes that arrive
    std::optional<std::uint32_t> job;
    bool pattern_ok;
  } cases[] = {
      {"whole", std::string::npos, 5000, 7, true},
      {"first filler byte damaged", 16, 5000, 7, false},
      {"last byte damaged", 4999, 5000, 7, false},
      {"tag damaged", 5, 5000, std::nullopt, true},
      {"cut short", std::string::npos, 4000, 7, true},
      {"cut inside the tag", std::string::npos, 10, std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::string bytes = whole.substr(0, c.cut);
    // Flipping bit 0x20 always changes the byte. In the tag case, offset 5 holds '0' (0x30), which
    // becomes 0x10, no digit; the job is lost, yet pattern_ok stays true because tag bytes are not
    // checked against the filler.
    if (c.flip != std::string::npos) bytes[c.flip] = static_cast<char>(bytes[c.flip] ^ 0x20);
    // A piece of 16 ends exactly at the tag, 17 one byte past it, and 7 splits the tag over three
    // calls.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, kJobTagSize, std::size_t{17}, bytes.size()}) {
      JobReader reader;
      // The last piece is shorter: with pieces of 7 over 5000 bytes it starts at 4998 and carries
      // 2 bytes.
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        reader.take(bytes.data() + at, std::min(piece, bytes.size() - at));
      // The byte count includes the tag. A cut at 10 bytes leaves the tag incomplete, so job is
      // empty.
      EXPECT_EQ(reader.bytes(), c.cut) << c.what << ", pieces of " << piece;
      EXPECT_EQ(reader.job(), c.job) << c.what << ", pieces of " << piece;
      EXPECT_EQ(reader.pattern_ok(), c.pattern_ok) << c.what << ", pieces of " << piece;
    }
  }
}

// Sends `bytes` to the sink on one connection and closes it.
void send_job(std::uint16_t port, const std::string& bytes) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // An ASSERT failing here returns from send_job only; the test itself goes on.
  ASSERT_GE(s, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&where), sizeof where), 0) << "connecting to the sink";
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a closed peer an error return and not a SIGPIPE that would end the test
    // binary.
    ssize_t n = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << "sending to the sink";
    done += static_cast<std::size_t>(n);
  }
  // Closing ends the data; the sink files the connection when it reads that end.
  close(s);
}

// Four connections: a whole job, one cut at 123456 bytes, one with a flipped byte at 250000, and
// an empty one.
TEST(SocketSink, FilesEachConnectionAsOneJob) {
  SocketSink sink("127.0.0.1", 0);
  ASSERT_NE(sink.port(), 0);
  std::string damaged = make_job_payload(3, 300000);
  damaged[250000] = static_cast<char>(damaged[250000] ^ 1);
  send_job(sink.port(), make_job_payload(1, 300000));
  send_job(sink.port(), make_job_payload(2, 300000).substr(0, 123456));
  send_job(sink.port(), damaged);
  // The send loop never runs for an empty string, so this connection only connects and closes.
  send_job(sink.port(), "");
  ASSERT_TRUE(sink.wait_for_arrivals(4, 20s)) << "the sink did not file 4 connections within 20 s";
  auto arrivals = sink.arrivals();
  ASSERT_EQ(arrivals.size(), 4u);
  // One connection after the other, so they end in order.
  EXPECT_EQ(arrivals[0].job, 1u);
  EXPECT_EQ(arrivals[0].bytes, 300000u);
  EXPECT_TRUE(arrivals[0].pattern_ok);
  EXPECT_LE(arrivals[0].first_byte, arrivals[0].ended);
  // A connection that carried bytes has its first_byte set away from the epoch.
  EXPECT_NE(arrivals[0].first_byte, Clock::time_point{});
  EXPECT_EQ(arrivals[1].job, 2u);
  EXPECT_EQ(arrivals[1].bytes, 123456u);
  EXPECT_EQ(arrivals[2].job, 3u);
  EXPECT_FALSE(arrivals[2].pattern_ok);
  EXPECT_EQ(arrivals[3].job, std::nullopt);
  EXPECT_EQ(arrivals[3].bytes, 0u);

  // After clear nothing is recorded, so a wait for one arrival must time out.
  sink.clear();
  EXPECT_TRUE(sink.arrivals().empty());
  EXPECT_FALSE(sink.wait_for_arrivals(1, 50ms));
}

// A spooler stand-in in this process: it "prints" each job at once by sending it to
// the sink, whole or damaged as the case says.
enum class Delivery { Whole, Twice, Short, Lost };

TEST(MeasureSpooler, CountsOnlyJobsThatArrivedWholeAndOnce) {
  struct Case {
    Delivery delivery;
    const char* failure_part;  // "" when the run must succeed
  } cases[] = {
      {Delivery::Whole, ""},
      {Delivery::Twice, "arrived twice"},
      {Delivery::Short, "arrived with 4095 of 4096 bytes"},
      {Delivery::Lost, "jobs reached the sink within 1 s"},
  };
  for (const auto& c : cases) {
    SocketSink sink("127.0.0.1", 0);
    int submitted = 0;
    SubmitJob submit = [&](const std::string& payload, Clock::time_point& handed_over) -> std::string {
      handed_over = Clock::now();
      bool damage = ++submitted == 5;  // a paced job
      // Only submission 5 is altered; Lost sends nothing for it.
      if (!damage || c.delivery == Delivery::Whole) {
        send_job(sink.port(), payload);
      } else if (c.delivery == Delivery::Twice) {
        send_job(sink.port(), payload);
        send_job(sink.port(), payload);
      } else if (c.delivery == Delivery::Short) {
        send_job(sink.port(), payload.substr(0, payload.size() - 1));
      }
      return "";
    };
    RunOptions options;
    options.warmup_jobs = 2;
    options.paced_jobs = 5;
    options.burst_jobs = 6;
    options.job_size = 4096;
    // The Lost case waits this whole second, hence its expected text "within 1 s".
    options.timeout = 1s;
    SpoolerFigures figures = measure_spooler("stand-in", sink, submit, options);
    if (*c.failure_part == '\0') {
      EXPECT_EQ(figures.failure, "");
      EXPECT_EQ(figures.paced.jobs, 5u);
      EXPECT_EQ(figures.paced.latency_ms.size(), 5u);
      EXPECT_EQ(figures.burst.jobs, 6u);
      EXPECT_EQ(figures.burst.bytes, 6u * 4096u);
      EXPECT_GT(figures.burst.elapsed_s, 0);
      for (double ms : figures.burst.latency_ms) EXPECT_GE(ms, 0);
    } else {
      EXPECT_NE(figures.failure.find(c.failure_part), std::string::npos) << figures.failure;
      EXPECT_EQ(figures.failure.rfind("paced: ", 0), 0u) << figures.failure;
    }
  }
}

// Nearest rank takes the ceil(p/100*N)-th smallest value of unsorted input: p50 of 10 values is
// the 5th, which is 5; p90 is the 9th, which is 9. An empty list gives 0.
TEST(Report, PercentileByNearestRank) {
  std::vector<double> values{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(percentile(values, 50), 5);
  EXPECT_EQ(percentile(values, 90), 9);
  EXPECT_EQ(percentile(values, 100), 10);
  EXPECT_EQ(percentile({4}, 50), 4);
  EXPECT_EQ(percentile({}, 50), 0);
}

// Figures of a spooler whose burst ran at `rate` jobs/s and whose paced jobs had `median` ms.
SpoolerFigures figures_of(double rate, double median) {
  // Elapsed is 100/rate, so jobs/elapsed gives back `rate`: 150 jobs/s means 0.667 s. Latencies of
  // median ± 1 keep `median` as the median.
  SpoolerFigures f;
  f.burst.jobs = 100;
  f.burst.elapsed_s = 100 / rate;
  f.paced.jobs = 3;
  f.paced.latency_ms = {median - 1, median, median + 1};
  return f;
}

// 150 over 100 is exactly 1.50x and meets the target (>=); 140 over 100 misses it. A median of 3
// ms meets the latency target, 3.5 ms misses it. A failed CUPS run fails the verdict, while a
// skipped CUPS passes on latency alone.
TEST(Report, VerdictJudgesBothTargets) {
  struct Case {
    double rate, cups_rate, median;
    bool cups_failed, no_cups, pass;
    const char* says;
  } cases[] = {
      {150, 90, 2, false, false, true, "=> PASS"},
      {150, 100, 3, false, false, true, "rate 150.00 jobs/s = 1.50x CUPS 100.00 jobs/s >= 1.5x: met"},
      {140, 100, 2, false, false, false, "rate 140.00 jobs/s = 1.40x CUPS 100.00 jobs/s < 1.5x: MISSED"},
      {150, 90, 3.5, false, false, false, "median first-byte latency 3.50 ms > 3 ms: MISSED"},
      {150, 90, 2, true, false, false, "rate not compared (the CUPS run failed)"},
      {150, 90, 2, false, true, true,
       "rate not compared (CUPS skipped); median first-byte latency 2.00 ms <= 3 ms: met => PASS (latency only)"},
  };
  for (const auto& c : cases) {
    std::optional<SpoolerFigures> cups;
    if (!c.no_cups) cups = figures_of(c.cups_rate, 5);
    if (c.cups_failed) cups->failure = "burst: 1 jobs did not arrive";
    char text[512] = {};
    // One byte is held back and `text` starts zeroed, so the captured output stays terminated.
    std::FILE* out = fmemopen(text, sizeof text - 1, "w");
    ASSERT_NE(out, nullptr);
    bool pass = print_verdict(out, figures_of(c.rate, c.median), cups, Targets{});
    // fclose flushes the stream into `text` before it is read.
    std::fclose(out);
    EXPECT_EQ(pass, c.pass) << text;
    EXPECT_NE(std::string(text).find(c.says), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orvena::spooler::bench
