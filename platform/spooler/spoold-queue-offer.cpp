// A job offered to its queue while EndDoc flushes its data: an idle queue starts the
// port's document for it meanwhile (opening the printer's connection), so that the
// data goes out as soon as the job is handed over. Nothing is sent before that: a
// job whose flush fails, or that is paused or deleted meanwhile, ends its document
// with no data. A port with a language monitor is not started early, since its
// StartDocPort already begins the job at the printer.
#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-engine.h"

namespace orvena::spoold {

void PrinterQueue::offer(DWORD job_id) {
  std::lock_guard guard(lock_);
  // One job at a time: while the thread waits for one, another goes the usual way.
  if (offered_ && offer_taken_) return;
  offered_ = job_id;
  offer_taken_ = false;
  offer_ready_.reset();
  wake_.notify_all();
}

void PrinterQueue::offer_settled(DWORD job_id, bool ready) {
  std::lock_guard guard(lock_);
  if (offered_ == job_id) {
    if (offer_taken_)
      offer_ready_ = ready;
    else
      offered_ = 0;
  }
  kicked_ = true;
  wake_.notify_all();
}

void PrinterQueue::idle() {
  DWORD offered;
  {
    std::unique_lock guard(lock_);
    wake_.wait(guard, [&] { return kicked_ || stopping_ || (offered_ && !offer_taken_); });
    if (kicked_ || stopping_ || !offered_) return;
    offer_taken_ = true;
    offered = offered_;
  }
  start_early(offered);
  std::lock_guard guard(lock_);
  if (offered_ == offered) offered_ = 0;
}

void PrinterQueue::start_early(DWORD job_id) {
  auto printer = engine_.store.printer(printer_);
  auto job = engine_.store.job(job_id);
  if (!printer || !job || job->finished) return;
  {
    std::lock_guard port_guard(port_lock_);
    if (ensure_port(*printer) != ERROR_SUCCESS || port_.has_language_monitor()) return;
  }
  // A refusal here is left to the job's turn, which starts the port again and records it.
  if (!port_.start_doc(printer_, job_id, job->document, job->datatype)) return;
  bool ready;
  {
    std::unique_lock guard(lock_);
    wake_.wait(guard, [&] { return stopping_ || offered_ != job_id || offer_ready_.has_value(); });
    ready = !stopping_ && offered_ == job_id && offer_ready_.value_or(false);
  }
  // The job is printed now only when it is the queue's next one (it was the only one
  // when it was offered; another may have become ready first meanwhile).
  auto next = ready ? engine_.store.next_job(printer_) : std::nullopt;
  if (next && next->id == job_id) {
    print(*next, true);
    return;
  }
  end_document(job_id);
}

}  // namespace orvena::spoold
