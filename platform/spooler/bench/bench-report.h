// The benchmark's printed figures: one line per spooler and phase (jobs, bytes,
// elapsed, jobs/s, MB/s, first-byte latency median/p90/max) and the verdict line.
#pragma once

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/spooler/bench/bench-run.h"

namespace orvena::spooler::bench {

// The p-th percentile (0..100) by the nearest-rank method; 0 for no values.
double percentile(std::vector<double> values, double p);

void print_header(std::FILE* out);
void print_figures(std::FILE* out, const SpoolerFigures& figures);

struct Targets {
  double rate_ratio = 1.5;  // the burst job rate against CUPS's
  double median_latency_ms = 3;
};

// Prints the verdict on orvena-spoold against CUPS (absent when CUPS was skipped);
// true when every target that could be judged was met.
bool print_verdict(std::FILE* out, const SpoolerFigures& orvena, const std::optional<SpoolerFigures>& cups,
                   const Targets& targets);

}  // namespace orvena::spooler::bench
