// The benchmark's printed figures and verdict.
#include "platform/spooler/bench/bench-report.h"

#include <algorithm>
#include <cmath>

namespace orvena::spooler::bench {

namespace {

double jobs_per_second(const PhaseFigures& phase) {
  // A phase with zero elapsed time reports 0 instead of dividing by zero.
  return phase.elapsed_s > 0 ? static_cast<double>(phase.jobs) / phase.elapsed_s : 0;
}

void print_phase(std::FILE* out, const std::string& name, const char* phase_name, const PhaseFigures& phase) {
  // MB means 10^6 bytes: 200 jobs of 1,048,576 bytes in 10 s gives about 20.97 MB/s.
  const double mb_per_s = phase.elapsed_s > 0 ? static_cast<double>(phase.bytes) / 1e6 / phase.elapsed_s : 0;
  // The column widths match print_header; the 100th percentile by nearest rank is the largest
  // latency.
  std::fprintf(out, "%-14s %-6s %6zu %12llu %10.3f %9.2f %9.2f %10.2f %10.2f %10.2f\n", name.c_str(), phase_name,
               phase.jobs, static_cast<unsigned long long>(phase.bytes), phase.elapsed_s, jobs_per_second(phase),
               mb_per_s, percentile(phase.latency_ms, 50), percentile(phase.latency_ms, 90),
               percentile(phase.latency_ms, 100));
}

}  // namespace

// values is taken by value, so sorting does not reorder the caller's vector.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank: for 50 values and p = 90, ceil(45) = 45, the 45th smallest. p = 0 gives rank 0,
  // which is clamped up to 1, the smallest.
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void print_header(std::FILE* out) {
  std::fprintf(out, "%-14s %-6s %6s %12s %10s %9s %9s %10s %10s %10s\n", "spooler", "phase", "jobs", "bytes",
               "elapsed_s", "jobs/s", "MB/s", "lat_med_ms", "lat_p90_ms", "lat_max_ms");
}

void print_figures(std::FILE* out, const SpoolerFigures& figures) {
  // A failed spooler gets one FAILED line in place of its two phase rows.
  if (!figures.failure.empty()) {
    std::fprintf(out, "%-14s FAILED: %s\n", figures.name.c_str(), figures.failure.c_str());
    return;
  }
  print_phase(out, figures.name, "paced", figures.paced);
  print_phase(out, figures.name, "burst", figures.burst);
}

bool print_verdict(std::FILE* out, const SpoolerFigures& orvena, const std::optional<SpoolerFigures>& cups,
                   const Targets& targets) {
  if (!orvena.failure.empty()) {
    std::fprintf(out, "verdict: FAIL (orvena-spoold did not deliver every job whole)\n");
    return false;
  }
  const double median = percentile(orvena.paced.latency_ms, 50);
  const bool latency_met = median <= targets.median_latency_ms;
  std::string rate;
  bool rate_met = true;
  // Without a CUPS run the rate target counts as met, so only latency decides.
  if (!cups) {
    rate = "rate not compared (CUPS skipped)";
  } else if (!cups->failure.empty()) {
    rate = "rate not compared (the CUPS run failed)";
    rate_met = false;
  } else {
    const double ours = jobs_per_second(orvena.burst), theirs = jobs_per_second(cups->burst);
    // With rate_ratio 1.5 and CUPS at 40 jobs/s, at least 60 jobs/s are needed.
    rate_met = ours >= targets.rate_ratio * theirs;
    char text[200];
    std::snprintf(text, sizeof text, "rate %.2f jobs/s = %.2fx CUPS %.2f jobs/s %s %.1fx: %s", ours,
                  theirs > 0 ? ours / theirs : 0.0, theirs, rate_met ? ">=" : "<", targets.rate_ratio,
                  rate_met ? "met" : "MISSED");
    rate = text;
  }
  // FAIL if either target was missed; a plain PASS only when the rate was compared against CUPS.
  const char* outcome = !(rate_met && latency_met) ? "FAIL" : cups ? "PASS" : "PASS (latency only)";
  std::fprintf(out, "verdict: %s; median first-byte latency %.2f ms %s %g ms: %s => %s\n", rate.c_str(), median,
               latency_met ? "<=" : ">", targets.median_latency_ms, latency_met ? "met" : "MISSED", outcome);
  return rate_met && latency_met;
}

}  // namespace orvena::spooler::bench
