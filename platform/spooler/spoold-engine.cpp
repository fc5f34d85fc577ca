// The engine: opens the runtime root (state, spool, log), loads the manifest and
// the monitors, recovers the jobs of an earlier run and runs one printing thread
// per queue. Job changes go through modify_job so that they are durable first
// and then seen by the watchers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/base/own-folder.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-engine.h"
#include "platform/spooler/spoold-spool-seal.h"
#include "platform/spooler/spooler-private.h"
#include "platform/spooler/winspool.h"

namespace orvena::spoold {

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

namespace {
// The root and its folders must be the daemon's own: a link or a file planted there by
// another user would otherwise choose what the daemon overwrites.
bool make_dir(const std::string& path, mode_t mode, std::string& error) {
  error = orvena::make_own_folder(path, mode);
  return error.empty();
}
}  // namespace

bool Engine::start(const EngineOptions& options, std::string& error) {
  const std::string& root = options.root;
  spool_dir = root + "/spool";
  document_limits = options.documents;
  if (!make_dir(root, 0755, error) || !make_dir(root + "/var", 0700, error) || !make_dir(spool_dir, 0700, error) ||
      !make_dir(root + "/run", 0755, error) || !make_dir(root + "/log", 0755, error))
    return false;
  log_open(root + "/log/spoold.log");
  if (!instance_.acquire(error)) return false;
  // No other daemon serves this root, so a socket left here is a dead one's.
  unlink(spooler::socket_path().c_str());
  log_line("orvena-spoold starting in %s", root.c_str());
  if (!store.open(root + "/var/spoold.db", error)) return false;
  if (!load_manifest(options.manifest_path, manifest, error)) return false;
  package_dir = options.library_dir;
  if (package_dir.empty()) {
    auto slash = options.manifest_path.rfind('/');
    package_dir = slash == std::string::npos ? "." : options.manifest_path.substr(0, slash);
  }
  monitors.load(manifest, package_dir, store);
  recover_jobs();
  for (const auto& printer : store.printers()) add_queue(printer.name);
  return true;
}

std::string Engine::package_path(const std::string& name) const {
  if (name.empty() || name.find('/') != std::string::npos || package_dir.empty()) return name;
  return package_dir + "/" + name;
}

void Engine::stop() {
  changes.close_all();
  std::map<std::string, std::unique_ptr<PrinterQueue>> queues;
  {
    std::lock_guard guard(queues_lock_);
    queues.swap(queues_);
  }
  for (auto& [name, queue] : queues) queue->stop();
  queues.clear();
  std::vector<std::unique_ptr<PrinterQueue>> retired;
  {
    std::lock_guard guard(queues_lock_);
    retired.swap(retired_);
  }
  retired.clear();  // waits for deleted queues still finishing a write
  monitors.shutdown();
  log_line("orvena-spoold stopped");
}

std::string Engine::spool_path(DWORD job_id) const { return spool_dir + "/" + std::to_string(job_id) + ".spl"; }

DWORD Engine::modify_job(DWORD job_id, DWORD change, const std::function<bool(JobRow&)>& edit,
                         const Durability& durability) {
  JobRow snapshot;
  DWORD error = ERROR_SUCCESS;
  {
    std::lock_guard guard(jobs_lock_);
    auto job = store.job(job_id);
    if (!job || job->finished) return ERROR_INVALID_PARAMETER;
    if (!edit(*job)) return ERROR_SUCCESS;
    error = store.update_job(*job, durability);
    snapshot = std::move(*job);
  }
  if (error) {
    // What cannot be recorded must not be printed: the job's queue stops taking work.
    log_line("job %u: cannot record its state (error %u)", job_id, error);
    if (PrinterQueue* q = queue(snapshot.printer)) q->state_unwritable();
    return error;
  }
  changes.publish(change, snapshot);
  return ERROR_SUCCESS;
}

bool Engine::job_succeeded(const JobRow& job) const {
  // A language monitor that gave the job up reports it as ejected all the same;
  // its last status text says why ("error ..." or the printer switched off).
  return (job.status & JOB_STATUS_PRINTED) && !(job.status & JOB_STATUS_ERROR) &&
         job.status_text.rfind("error", 0) != 0 && job.status_text != "switched-off";
}

void Engine::finish_job(DWORD job_id) {
  JobRow snapshot;
  {
    std::lock_guard guard(jobs_lock_);
    auto job = store.job(job_id);
    if (!job || job->finished) return;
    if (store.finish_job(job_id, job_succeeded(*job)) != ERROR_SUCCESS) return;
    snapshot = std::move(*job);
  }
  unlink(spool_path(job_id).c_str());
  snapshot.status = (snapshot.status & ~(JOB_STATUS_PRINTING | JOB_STATUS_DELETING)) | JOB_STATUS_DELETED;
  log_line("job %u finished (%s)", job_id, job_succeeded(snapshot) ? "printed" : "not printed");
  changes.publish(PRINTER_CHANGE_DELETE_JOB, snapshot);
}

PrinterQueue* Engine::queue(const std::string& printer) {
  std::lock_guard guard(queues_lock_);
  auto it = queues_.find(upper(printer));
  return it == queues_.end() ? nullptr : it->second.get();
}

void Engine::add_queue(const std::string& printer) {
  std::lock_guard guard(queues_lock_);
  auto& slot = queues_[upper(printer)];
  if (!slot) slot = std::make_unique<PrinterQueue>(*this, printer);
}

void Engine::remove_queue(const std::string& printer) {
  std::unique_ptr<PrinterQueue> queue;
  {
    std::lock_guard guard(queues_lock_);
    auto it = queues_.find(upper(printer));
    if (it == queues_.end()) return;
    queue = std::move(it->second);
    queues_.erase(it);
  }
  // A port monitor may hold a write for long (a printer that does not take data, a
  // question to the user): the deletion does not wait for it.
  queue->retire();
  std::lock_guard guard(queues_lock_);
  std::erase_if(retired_, [](const std::unique_ptr<PrinterQueue>& q) { return q->finished(); });
  retired_.push_back(std::move(queue));
}

void Engine::recover_jobs() {
  // Jobs whose data never completed are dropped, and jobs accepted whose record a
  // power cut took back are queued from their spool file's seal; jobs cut off while
  // printing are printed again, keeping the pages printed that the language monitor
  // recorded so that it resumes after them; sent jobs count as printed.
  for (DWORD id : store.spooling_jobs()) {
    std::optional<SpoolSeal> seal = read_spool_seal(spool_path(id), id);
    if (!seal) {
      log_line("job %u: incomplete spool data from an earlier run, dropped", id);
      finish_job(id);
      continue;
    }
    log_line("job %u: accepted in an earlier run before its record was on disk; queued from its spool file", id);
    modify_job(id, PRINTER_CHANGE_SET_JOB, [&](JobRow& j) {
      j.status &= ~JOB_STATUS_SPOOLING;
      j.size = seal->size;
      j.total_pages = seal->pages;
      return true;
    });
  }
  for (const auto& printer : store.printers()) {
    for (const auto& job : store.jobs(printer.name)) {
      if (job.status & JOB_STATUS_COMPLETE) {
        modify_job(job.id, PRINTER_CHANGE_SET_JOB, [](JobRow& j) {
          j.status |= JOB_STATUS_PRINTED;
          return true;
        });
        finish_job(job.id);
      } else if (job.status & JOB_STATUS_DELETING) {
        finish_job(job.id);
      } else if (job.status & (JOB_STATUS_PRINTING | JOB_STATUS_RESTART)) {
        log_line("job %u: printing was cut off after %u pages; printing it again from there", job.id,
                 job.pages_printed);
        modify_job(job.id, PRINTER_CHANGE_SET_JOB, [](JobRow& j) {
          j.status &= ~(JOB_STATUS_PRINTING | JOB_STATUS_ERROR | JOB_STATUS_OFFLINE | JOB_STATUS_RESTART);
          return true;
        });
      }
    }
  }
}

}  // namespace orvena::spoold
