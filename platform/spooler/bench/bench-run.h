// One spooler's measurement: warm-up jobs, paced jobs (each submitted once the sink
// has the one before: the first-byte latency of an idle queue) and a burst of jobs
// submitted back to back (the job rate), with the same definitions for every spooler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/spooler/bench/socket-sink.h"

namespace orvena::spooler::bench {

// Hands one job to a spooler. `handed_over` is set to the moment the call that hands
// the finished job over (EndDocPrinter, cupsFinishDocument) was entered. Returns ""
// on success, else what failed.
using SubmitJob = std::function<std::string(const std::string& payload, Clock::time_point& handed_over)>;

struct RunOptions {
  std::size_t burst_jobs = 200;
  std::size_t paced_jobs = 50;
  std::size_t warmup_jobs = 10;
  std::size_t job_size = 1024 * 1024;
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
};

// What one phase measured.
struct PhaseFigures {
  std::size_t jobs = 0;            // jobs that arrived whole
  std::uint64_t bytes = 0;         // bytes of those jobs
  double elapsed_s = 0;            // first submission entered .. last job ended at the sink
  std::vector<double> latency_ms;  // hand-over entered .. first byte at the sink, per job
};

struct SpoolerFigures {
  std::string name;
  PhaseFigures paced;
  PhaseFigures burst;
  std::string failure;  // empty when every job arrived whole
};

// Runs the three phases on a spooler whose queue prints to `sink`.
SpoolerFigures measure_spooler(const std::string& name, SocketSink& sink, const SubmitJob& submit,
                               const RunOptions& options);

}  // namespace orvena::spooler::bench
