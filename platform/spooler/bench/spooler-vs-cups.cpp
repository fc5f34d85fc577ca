// spooler-vs-cups: submits RAW jobs side by side to orvena-spoold and to CUPS, each
// printing to a TCP sink on loopback, and prints the job rates, the throughput and the
// submit-to-first-byte latency of both, with a verdict on the targets (a job rate at
// least 1.5 times CUPS's, a median first-byte latency of at most 3 ms).
//
// Definitions, the same for both spoolers:
//   submit      the moment the call that hands the finished job over is entered:
//               EndDocPrinter for orvena-spoold, cupsFinishDocument for CUPS (the
//               data went before, through WritePrinter or cupsWriteRequestData);
//   first byte  the moment the sink reads the first byte of the job's connection;
//   paced       each job is submitted once the sink has all of the previous one
//               (the latency of an idle queue; the latency target is judged here);
//   burst       all jobs submitted back to back from one thread; the job rate is
//               jobs / (first submission started .. last job ended at the sink).
// Every job carries a tag and a byte pattern the sink checks: a job counts only when
// it arrived whole, exactly once.
//
// Both spoolers run in a private network namespace made for this run, so the sink of
// orvena-spoold can take 127.0.0.1:9100 (the port kpx prints to) without meeting any
// other listener. Needs root (or user namespaces); CUPS needs root.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

#include "platform/net/tests/private-network.h"
#include "platform/spooler/bench/bench-report.h"
#include "platform/spooler/bench/bench-run.h"
#include "platform/spooler/bench/cups-side.h"
#include "platform/spooler/bench/job-payload.h"
#include "platform/spooler/bench/socket-sink.h"
#include "platform/spooler/bench/spoold-side.h"

namespace {

using namespace orvena::spooler::bench;

constexpr std::uint16_t kKpxPrinterPort = 9100;

SpoolerFigures measure_orvena(const RunOptions& options) {
  SocketSink sink("127.0.0.1", kKpxPrinterPort);
  SpooldSide side;
  return measure_spooler("orvena-spoold", sink, side.submitter(), options);
}

SpoolerFigures measure_cups(const RunOptions& options) {
  SocketSink sink("127.0.0.1", 0);
  CupsSide side(sink.port());
  return measure_spooler("cups", sink, side.submitter(), options);
}

}  // namespace

int main(int argc, char** argv) {
  RunOptions options;
  std::size_t timeout_s = 120;
  bool skip_cups = false;
  CLI::App app{
      "Submits RAW jobs side by side to orvena-spoold (queue on the network port monitor kpx) and to a private "
      "cupsd (raw queue, socket backend), each printing to a TCP sink on loopback, and prints jobs, bytes, "
      "elapsed, jobs/s, MB/s (10^6 bytes) and the submit-to-first-byte latency (median, p90, max) of a paced and a "
      "burst phase, then a verdict: burst job rate >= 1.5 x CUPS's, paced median latency <= 3 ms.\n"
      "submit = entering the call that hands the finished job over (EndDocPrinter; cupsFinishDocument); "
      "first byte = the sink reading the job's first byte. Runs in a private network namespace (root or user "
      "namespaces); CUPS is skipped with a message when not root.\n"
      "Exit status: 0 targets met, 1 a target missed or a job lost, 2 the benchmark could not run.",
      "spooler-vs-cups"};
  app.add_option("--jobs", options.burst_jobs, "jobs of the burst phase (the job rate)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
      ->capture_default_str();
  app.add_option("--paced", options.paced_jobs, "jobs of the paced phase (the latency target)")
      ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
      ->capture_default_str();
  app.add_option("--warmup", options.warmup_jobs, "paced jobs run first on each spooler and not counted")
      ->check(CLI::Range(std::size_t{0}, std::size_t{100000}))
      ->capture_default_str();
  app.add_option("--size", options.job_size, "bytes of every job")
      ->check(CLI::Range(kJobTagSize, std::size_t{1} << 30))
      ->capture_default_str();
  app.add_option("--timeout", timeout_s, "seconds to wait for the jobs of a phase to reach the sink")
      ->check(CLI::Range(std::size_t{1}, std::size_t{3600}))
      ->capture_default_str();
  app.add_flag("--no-cups", skip_cups, "measure orvena-spoold alone");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }
  options.timeout = std::chrono::seconds(timeout_s);
  // Judged before the namespace: inside a user namespace anyone looks like root.
  const std::string cups_missing = skip_cups ? "--no-cups given" : CupsSide::unavailable();

  // Before any thread starts: unshare moves the calling thread, and the threads it starts later.
  if (std::string failure = orvena::net::testing::enter_private_network(); !failure.empty()) {
    std::fprintf(stderr, "spooler-vs-cups: cannot make a private network namespace: %s\n", failure.c_str());
    return 2;
  }
  try {
    std::printf("jobs of %zu bytes: %zu warm-up, %zu paced, %zu burst per spooler\n", options.job_size,
                options.warmup_jobs, options.paced_jobs, options.burst_jobs);
    std::fflush(stdout);
    SpoolerFigures orvena = measure_orvena(options);
    std::optional<SpoolerFigures> cups;
    if (cups_missing.empty()) {
      // A CUPS that cannot run is reported beside the figures already taken.
      try {
        cups = measure_cups(options);
      } catch (const std::exception& failure) {
        cups = SpoolerFigures{"cups", {}, {}, failure.what()};
      }
    }
    print_header(stdout);
    print_figures(stdout, orvena);
    if (cups)
      print_figures(stdout, *cups);
    else
      std::printf("cups           skipped: %s\n", cups_missing.c_str());
    return print_verdict(stdout, orvena, cups, Targets{}) ? 0 : 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "spooler-vs-cups: %s\n", failure.what());
    return 2;
  }
}
