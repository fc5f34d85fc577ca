// The job-following loop shared by the programs that wait for their card.
#include "platform/spooler/job-follow.h"

#include <chrono>
#include <thread>

namespace orvena::spooler {

namespace {

// Status texts change at the pace of card commands; a tenth of a second shows them all.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

}  // namespace

FollowResult follow_job(DWORD job_id, double timeout_seconds,
                        const std::function<void(const std::string&)>& on_status_text,
                        const std::function<bool()>& stop) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  FollowResult result;
  std::string last_text;
  for (;;) {
    if ((result.error = query_job_outcome(job_id, result.outcome)) != 0) return result;
    const std::string& text = result.outcome.status_text;
    if (text != last_text && !text.empty() && on_status_text) on_status_text(text);
    last_text = text;
    if (result.outcome.finished) return result;
    if (stop && stop()) {
      result.stopped = true;
      return result;
    }
    if (timeout_seconds > 0 && std::chrono::steady_clock::now() > deadline) {
      result.timed_out = true;
      return result;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace orvena::spooler
