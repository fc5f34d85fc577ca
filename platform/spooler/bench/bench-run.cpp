// The measurement of one spooler: submitting tagged jobs, matching what reached the
// sink to what was submitted, and checking that every job arrived whole and once.
#include "platform/spooler/bench/bench-run.h"

#include <algorithm>
#include <map>

#include "platform/spooler/bench/job-payload.h"

namespace orvena::spooler::bench {

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// One measured phase. A single payload is retagged for each job, each job's hand-over time is
// stored under its number, and figures() matches the sink's arrivals against them. The constructor
// clears the sink, so a phase's figures must be read before the next Phase is built.
class Phase {
 public:
  // next_job is shared by reference, so job numbers keep rising across phases and a late arrival
  // from an earlier phase matches none of this phase's jobs.
  Phase(SocketSink& sink, const SubmitJob& submit, const RunOptions& options, std::uint32_t& next_job)
      : sink_(sink), submit_(submit), options_(options), next_job_(next_job),
        payload_(make_job_payload(0, options.job_size)) {
    // Clearing here drops the previous phase's arrivals.
    sink_.clear();
  }

  // Submits one job; "" or what failed.
  std::string submit_one() {
    std::uint32_t job = next_job_++;
    retag_job_payload(payload_, job);
    Clock::time_point handed_over{};
    // The clock starts just before the first submit call of the phase, so elapsed_s covers
    // submission as well.
    if (submitted_.empty()) started_ = Clock::now();
    std::string failure = submit_(payload_, handed_over);
    if (!failure.empty()) return "job " + std::to_string(job) + ": " + failure;
    // Only jobs whose submit succeeded are recorded, so the waits and figures count only those.
    submitted_[job] = handed_over;
    return "";
  }

  // Waits for every job submitted so far.
  std::string wait_for_all() {
    // The sink waits for as many arrivals as jobs submitted so far, which in a paced phase is one
    // more on each call.
    if (!sink_.wait_for_arrivals(submitted_.size(), options_.timeout))
      return std::to_string(sink_.arrivals().size()) + " of " + std::to_string(submitted_.size()) +
             " jobs reached the sink within " + std::to_string(options_.timeout.count() / 1000) + " s";
    return "";
  }

  // Matches the sink's connections to the submitted jobs; "" when all arrived whole, once.
  std::string figures(PhaseFigures& out) const {
    std::map<std::uint32_t, int> seen;
    // last_end starts at started_, so a phase with no whole job has zero elapsed time.
    Clock::time_point last_end = started_;
    std::string failure;
    for (const Arrival& a : sink_.arrivals()) {
      // An arrival with no recognised tag, or with a tag not submitted in this phase, matches
      // nothing.
      auto submitted = a.job ? submitted_.find(*a.job) : submitted_.end();
      if (submitted == submitted_.end()) {
        failure = "a connection carried no job of this run (" + std::to_string(a.bytes) + " bytes)";
        continue;
      }
      // seen counts arrivals per job; any count above one marks the phase as failed.
      if (++seen[*a.job] > 1) failure = "job " + std::to_string(*a.job) + " arrived twice";
      // A wrong length or a bad pattern fails the job and leaves it out of jobs, bytes and
      // latency.
      if (a.bytes != options_.job_size || !a.pattern_ok) {
        failure = "job " + std::to_string(*a.job) + " arrived with " + std::to_string(a.bytes) + " of " +
                  std::to_string(options_.job_size) + " bytes" + (a.pattern_ok ? "" : ", some of them wrong");
        continue;
      }
      out.jobs += 1;
      out.bytes += a.bytes;
      // Latency runs from entering the hand-over call to the first byte at the sink, in fractional
      // milliseconds.
      out.latency_ms.push_back(Milliseconds(a.first_byte - submitted->second).count());
      last_end = std::max(last_end, a.ended);
    }
    out.elapsed_s = std::chrono::duration<double>(last_end - started_).count();
    // If nothing else failed, a shortfall is reported as a count: 200 submitted and 198 whole
    // gives "2 jobs did not arrive".
    if (failure.empty() && out.jobs != submitted_.size())
      failure = std::to_string(submitted_.size() - out.jobs) + " jobs did not arrive";
    return failure;
  }

 private:
  SocketSink& sink_;
  const SubmitJob& submit_;
  const RunOptions& options_;
  std::uint32_t& next_job_;
  std::string payload_;
  // Job number to the moment its hand-over call was entered.
  std::map<std::uint32_t, Clock::time_point> submitted_;
  Clock::time_point started_{};
};

// Jobs one at a time, each once the sink has the one before.
std::string run_paced(Phase& phase, std::size_t jobs) {
  // Waiting after each submit means every job meets an empty queue, which is what the paced
  // latency measures.
  for (std::size_t i = 0; i < jobs; ++i) {
    if (std::string failure = phase.submit_one(); !failure.empty()) return failure;
    if (std::string failure = phase.wait_for_all(); !failure.empty()) return failure;
  }
  return "";
}

// Jobs back to back, then the wait for all of them.
std::string run_burst(Phase& phase, std::size_t jobs) {
  // All submits finish before any waiting, so the spooler holds many jobs at once.
  for (std::size_t i = 0; i < jobs; ++i)
    if (std::string failure = phase.submit_one(); !failure.empty()) return failure;
  return phase.wait_for_all();
}

}  // namespace

SpoolerFigures measure_spooler(const std::string& name, SocketSink& sink, const SubmitJob& submit,
                               const RunOptions& options) {
  SpoolerFigures result;
  result.name = name;
  // Numbering starts at 1 and continues through warm-up, paced and burst, so the three phases use
  // disjoint numbers.
  std::uint32_t next_job = 1;
  // fail prefixes the phase name and returns the result as it stands, keeping any figures filled
  // by an earlier phase.
  auto fail = [&](const std::string& phase, const std::string& failure) {
    result.failure = phase + ": " + failure;
    return result;
  };
  {
    // The warm-up Phase lives in its own scope and its figures are never read; only its job
    // numbers carry on.
    Phase warmup(sink, submit, options, next_job);
    if (std::string failure = run_paced(warmup, options.warmup_jobs); !failure.empty()) return fail("warm-up", failure);
  }
  Phase paced(sink, submit, options, next_job);
  if (std::string failure = run_paced(paced, options.paced_jobs); !failure.empty()) return fail("paced", failure);
  // The paced figures are read before the burst Phase is built, because that constructor clears
  // the sink.
  if (std::string failure = paced.figures(result.paced); !failure.empty()) return fail("paced", failure);
  Phase burst(sink, submit, options, next_job);
  if (std::string failure = run_burst(burst, options.burst_jobs); !failure.empty()) return fail("burst", failure);
  if (std::string failure = burst.figures(result.burst); !failure.empty()) return fail("burst", failure);
  return result;
}

}  // namespace orvena::spooler::bench
