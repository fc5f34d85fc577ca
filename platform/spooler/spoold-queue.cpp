// A queue's printing thread: takes the queue's jobs in order and drives the port
// through StartDocPort, WritePort in pieces and EndDocPort; a failed write marks
// the job in error and is retried; delete and restart requests stop the data; a
// job restarted while the printer is away waits until it answers again.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/winspool.h"

namespace orvena::spoold {

namespace {
constexpr std::size_t kPieceSize = 64 * 1024;
constexpr auto kRetryDelay = std::chrono::milliseconds(1000);
constexpr auto kPortRetryDelay = std::chrono::milliseconds(3000);
constexpr DWORD kStatusQuerySize = 256;
}  // namespace

PrinterQueue::PrinterQueue(Engine& engine, std::string printer) : engine_(engine), printer_(std::move(printer)) {
  thread_ = std::thread([this] { run(); });
}

PrinterQueue::~PrinterQueue() { stop(); }

void PrinterQueue::kick() {
  std::lock_guard guard(lock_);
  kicked_ = true;
  wake_.notify_all();
}

void PrinterQueue::stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

void PrinterQueue::retire() {
  std::lock_guard guard(lock_);
  stopping_ = true;
  if (active_job_) cancel_ = true;
  wake_.notify_all();
}

bool PrinterQueue::request(DWORD job_id, DWORD command) {
  std::lock_guard guard(lock_);
  if (active_job_ == 0 || active_job_ != job_id) return false;
  if (command == JOB_CONTROL_RESTART) restart_ = true;
  if (command == JOB_CONTROL_DELETE || command == JOB_CONTROL_CANCEL) cancel_ = true;
  wake_.notify_all();
  return true;
}

bool PrinterQueue::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  wake_.wait_for(guard, timeout, [&] { return kicked_ || stopping_ || restart_ || cancel_ || held_; });
  kicked_ = false;
  return !stopping_ && !restart_ && !cancel_ && !held_;
}

bool PrinterQueue::pause(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  wake_.wait_for(guard, timeout, [&] { return stopping_; });
  return !stopping_;
}

void PrinterQueue::state_unwritable() {
  std::lock_guard guard(lock_);
  if (!held_)
    log_line("queue \"%s\": job state cannot be written (disk full?); taking no work until it can", printer_.c_str());
  held_ = true;
  wake_.notify_all();
}

bool PrinterQueue::held() {
  std::lock_guard guard(lock_);
  return held_;
}

bool PrinterQueue::state_writable_again() {
  auto printer = engine_.store.printer(printer_);
  if (!printer || engine_.store.set_printer_status(printer_, printer->status) != ERROR_SUCCESS) return false;
  std::lock_guard guard(lock_);
  held_ = false;
  log_line("queue \"%s\": job state can be written again; taking work", printer_.c_str());
  return true;
}

DWORD PrinterQueue::ensure_port(const PrinterRow& printer) {
  // Caller holds port_lock_.
  if (port_.is_open()) return ERROR_SUCCESS;
  const DriverEntry* driver = engine_.manifest.driver(printer.driver);
  DWORD error = port_.open(engine_.monitors, printer.port, printer.name, driver ? driver->language_monitor : "");
  if (error) log_line("queue \"%s\": cannot open port \"%s\": error %u", printer.name.c_str(), printer.port.c_str(),
                      error);
  return error;
}

DWORD PrinterQueue::query_port(const std::string& name, DWORD capacity, std::string& out, DWORD& reported) {
  auto printer = engine_.store.printer(printer_);
  if (!printer) return ERROR_INVALID_PRINTER_NAME;
  std::lock_guard port_guard(port_lock_);
  if (DWORD error = ensure_port(*printer)) return error;
  return port_.get_data(name, capacity, out, reported);
}

void PrinterQueue::run() {
  serve();
  {
    std::lock_guard port_guard(port_lock_);
    port_.close();
  }
  finished_ = true;
}

void PrinterQueue::serve() {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (stopping_) return;
      kicked_ = false;
    }
    if (held() && !state_writable_again()) {
      pause(kRetryDelay);
      continue;
    }
    auto job = engine_.store.next_job(printer_);
    if (!job) {
      idle();
      continue;
    }
    print(*job);
  }
}

void PrinterQueue::mark(DWORD job_id, DWORD set, DWORD clear) {
  engine_.modify_job(job_id, PRINTER_CHANGE_SET_JOB, [&](JobRow& j) {
    DWORD status = (j.status & ~clear) | set;
    if (status == j.status) return false;
    j.status = status;
    return true;
  });
}

void PrinterQueue::print(JobRow job, bool port_started) {
  const DWORD id = job.id;
  if (!port_started) {
    auto printer = engine_.store.printer(printer_);
    if (!printer) return;
    DWORD port_error;
    {
      std::lock_guard port_guard(port_lock_);
      port_error = ensure_port(*printer);
    }
    if (port_error != ERROR_SUCCESS) {
      mark(id, JOB_STATUS_ERROR | JOB_STATUS_OFFLINE, 0);
      wait_for(kPortRetryDelay);
      return;
    }
    if ((job.status & JOB_STATUS_OFFLINE) && !printer_back()) {
      wait_for(kPortRetryDelay);
      return;
    }
  }
  {
    std::lock_guard guard(lock_);
    active_job_ = id;
    restart_ = cancel_ = false;
  }
  // The pages printed stay: they are the progress of a job cut off earlier, from
  // which the language monitor resumes. A job not recorded as printing is not sent;
  // the record need not reach the disk first (after a power cut the job is simply
  // sent again, as if the cut came a moment earlier).
  DWORD recorded = engine_.modify_job(
      id, PRINTER_CHANGE_SET_JOB,
      [&](JobRow& j) {
        j.status = (j.status & ~(JOB_STATUS_ERROR | JOB_STATUS_OFFLINE | JOB_STATUS_RESTART)) | JOB_STATUS_PRINTING;
        return true;
      },
      Durability::survives_restart);
  if (recorded != ERROR_SUCCESS) {
    {
      std::lock_guard guard(lock_);
      active_job_ = 0;
    }
    if (port_started) end_document(id);
    return;
  }
  SendOutcome outcome = send(job, port_started);
  settle(id, outcome);
  if (!outcome.started) wait_for(kRetryDelay);
}

bool PrinterQueue::printer_back() {
  // A status query through the monitors: the language monitor marks the queue on
  // line when the printer answers (and its USB watcher when the device returns).
  std::string answer;
  DWORD reported = 0;
  query_port("Status", kStatusQuerySize, answer, reported);
  auto printer = engine_.store.printer(printer_);
  return printer && !(printer->status & PRINTER_STATUS_OFFLINE);
}

PrinterQueue::SendOutcome PrinterQueue::send(const JobRow& job, bool port_started) {
  const DWORD id = job.id;
  SendOutcome outcome;
  outcome.language_monitor = port_.has_language_monitor();
  outcome.started = port_started || port_.start_doc(printer_, id, job.document, job.datatype);
  if (!outcome.started) {
    log_line("job %u: StartDocPort failed, error %u", id, GetLastError());
    return outcome;
  }
  int fd = open(engine_.spool_path(id).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) log_line("job %u: spool file: %s", id, std::strerror(errno));
  std::vector<BYTE> piece(kPieceSize);
  bool interrupted = false;
  // The file's seal follows the job's data.
  std::uint64_t left = job.size;
  while (fd >= 0 && !interrupted) {
    ssize_t n = left == 0 ? 0 : read(fd, piece.data(), std::min<std::uint64_t>(left, piece.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outcome.complete = left == 0;
      if (n == 0 && left != 0)
        log_line("job %u: spool file ends %llu bytes early", id, static_cast<unsigned long long>(left));
      break;
    }
    left -= static_cast<std::uint64_t>(n);
    std::size_t offset = 0;
    bool in_error = false;
    while (offset < static_cast<std::size_t>(n)) {
      DWORD written = 0;
      if (port_.write(piece.data() + offset, static_cast<DWORD>(static_cast<std::size_t>(n) - offset), written) &&
          written > 0) {
        offset += written;
        if (in_error) mark(id, 0, JOB_STATUS_ERROR);
        in_error = false;
        continue;
      }
      if (!in_error) {
        log_line("job %u: WritePort failed, error %u; retrying", id, GetLastError());
        mark(id, JOB_STATUS_ERROR, 0);
        in_error = true;
      }
      if (!wait_for(kRetryDelay)) {
        interrupted = true;
        break;
      }
    }
    std::lock_guard guard(lock_);
    interrupted = interrupted || stopping_ || restart_ || cancel_ || held_;
  }
  if (fd >= 0) close(fd);
  end_document(id);
  return outcome;
}

void PrinterQueue::end_document(DWORD job_id) {
  if (!port_.end_doc()) log_line("job %u: EndDocPort failed, error %u", job_id, GetLastError());
}

void PrinterQueue::settle(DWORD id, const SendOutcome& outcome) {
  bool restart, cancel, stopping, held;
  {
    std::lock_guard guard(lock_);
    active_job_ = 0;
    restart = restart_;
    cancel = cancel_;
    stopping = stopping_;
    held = held_;
  }
  // A job the monitor restarts while the printer is away (switched off, unplugged)
  // waits for it, its status text kept, instead of being tried again at once.
  auto printer = engine_.store.printer(printer_);
  const bool printer_away = restart && printer && (printer->status & PRINTER_STATUS_OFFLINE);
  if (printer_away) log_line("job %u: kept until printer \"%s\" answers again", id, printer_.c_str());
  // What happens next depends on what the monitors asked for meanwhile.
  bool finished = false;
  // A job that leaves the queue now is flushed once, by finish_job's commit right after
  // this one: a power cut between the two is as if it came before them.
  Durability durability = Durability::flushed;
  auto settled = [&](JobRow& j) {
    finished = false;
    durability = Durability::flushed;
    if (restart || ((stopping || held) && !outcome.complete)) {
      // Printed again; the language monitor set the pages printed it resumes after.
      j.status &= ~(JOB_STATUS_PRINTING | JOB_STATUS_ERROR | JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE |
                    JOB_STATUS_RESTART | JOB_STATUS_DELETING);
      if (printer_away) j.status |= JOB_STATUS_OFFLINE;
      return true;
    }
    j.status &= ~JOB_STATUS_PRINTING;
    if (cancel || (j.status & JOB_STATUS_DELETING)) {
      // A job cut off before all its data went out did not print, whatever the
      // monitor said at EndDocPort.
      if (!outcome.complete) j.status &= ~JOB_STATUS_PRINTED;
      finished = true;
    } else if (!outcome.started) {
      j.status |= JOB_STATUS_ERROR;  // stays queued; tried again after a pause
    } else if (!outcome.language_monitor) {
      if (outcome.complete) {
        j.status |= JOB_STATUS_PRINTED;
        j.pages_printed = j.total_pages;
      } else {
        j.status |= JOB_STATUS_ERROR;
      }
      finished = true;
    } else if (j.status & JOB_STATUS_PRINTED) {
      finished = true;
    } else {
      // Sent; the language monitor tells when the last page is out.
      j.status |= JOB_STATUS_COMPLETE;
    }
    if (finished) durability = Durability::survives_restart;
    return true;
  };
  // Until the outcome is recorded the queue takes no other job; a stop meanwhile
  // leaves the job as printing, and the next start prints it from its recorded progress.
  while (engine_.modify_job(id, PRINTER_CHANGE_SET_JOB, settled, durability) == ERROR_CANTWRITE && pause(kRetryDelay)) {
  }
  if (finished) engine_.finish_job(id);
}

}  // namespace orvena::spoold
