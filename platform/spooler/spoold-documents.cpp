// The spool file's lifecycle: StartDoc, WriteDoc, EndDoc, AbortDoc and the end of a
// client that left a document open. The file's descriptor belongs to its record; a
// writer holds the record while it writes, so an AbortDoc or a client's end at the
// same moment only takes the record out of the table and the descriptor closes
// after the write.
#include "platform/spooler/spoold-documents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/spooler/spoold-spool-seal.h"
#include "platform/spooler/winspool.h"

namespace orvena::spoold {

// A document being spooled: its open file, who may write it and the process writing it.
struct Documents::File {
  File(int descriptor, const PeerIdentity& who, std::string queue)
      : fd(descriptor), uid(who.uid), pid(who.pid), printer(std::move(queue)) {}
  ~File() { close(fd); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const int fd;
  const uid_t uid;
  const pid_t pid;
  const std::string printer;
  std::mutex write_lock;  // one write at a time; EndDoc waits for the last one
  std::uint64_t size = 0;
  SpoolHash hash;       // of the data written so far, for the seal
  bool failed = false;  // a write failed: the document cannot be ended
};

Documents::~Documents() = default;

DWORD Documents::find(DWORD job_id, const PeerIdentity& who, std::shared_ptr<File>& out, bool remove) {
  std::lock_guard guard(lock_);
  auto it = open_.find(job_id);
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  if (it->second->uid != who.uid && !who.admin) return ERROR_ACCESS_DENIED;
  out = it->second;
  if (remove) open_.erase(it);
  return ERROR_SUCCESS;
}

void Documents::drop(DWORD job_id, const File& file, const char* why) {
  log_line("job %u: %s; dropped", job_id, why);
  // The data goes first (a write under way may still hold the file open): on a full
  // disk its space lets the record's change be written.
  if (ftruncate(file.fd, 0) != 0) log_line("job %u: cannot empty spool file: %s", job_id, std::strerror(errno));
  unlink(engine_.spool_path(job_id).c_str());
  engine_.finish_job(job_id);
}

DWORD Documents::admit(const PeerIdentity& who) {
  std::lock_guard guard(lock_);
  const DocumentLimits& limits = engine_.document_limits;
  std::size_t own = 0;
  for (const auto& [id, file] : open_) own += file->pid == who.pid;
  if (open_.size() + reserved_ >= limits.total) {
    log_line("StartDoc of pid %d (uid %u) refused: %zu documents are open, the most allowed in all",
             static_cast<int>(who.pid), static_cast<unsigned>(who.uid), limits.total);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  if (own >= limits.per_client) {
    log_line("StartDoc of pid %d (uid %u) refused: it has %zu documents open, the most allowed per client",
             static_cast<int>(who.pid), static_cast<unsigned>(who.uid), limits.per_client);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  ++reserved_;
  return ERROR_SUCCESS;
}

DWORD Documents::create(JobRow& job, const PeerIdentity& who, std::shared_ptr<File>& out) {
  if (DWORD error = engine_.store.insert_job(job)) return error;
  int fd = open(engine_.spool_path(job.id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_line("job %u: cannot create spool file: %s", job.id, std::strerror(errno));
    engine_.finish_job(job.id);
    return ERROR_NO_SPOOL_SPACE;
  }
  out = std::make_shared<File>(fd, who, job.printer);
  // The file's name is made durable now, while the client writes; EndDoc then flushes
  // only the data.
  int dir = open(engine_.spool_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool named = dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) close(dir);
  if (!named) {
    drop(job.id, *out, "spool folder not on disk at the start of the document");
    out.reset();
    return ERROR_NO_SPOOL_SPACE;
  }
  return ERROR_SUCCESS;
}

DWORD Documents::start(JobRow& job, const PeerIdentity& who) {
  if (DWORD error = admit(who)) return error;
  std::shared_ptr<File> file;
  DWORD error = create(job, who, file);
  {
    std::lock_guard guard(lock_);
    --reserved_;
    if (!error) open_[job.id] = std::move(file);
  }
  if (!error) engine_.changes.publish(PRINTER_CHANGE_ADD_JOB, job);
  return error;
}

DWORD Documents::write(DWORD job_id, const PeerIdentity& who, const std::string& data) {
  std::shared_ptr<File> file;
  if (DWORD error = find(job_id, who, file, false)) return error;
  std::lock_guard guard(file->write_lock);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(file->fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      log_line("job %u: cannot write spool file: %s", job_id, n < 0 ? std::strerror(errno) : "nothing written");
      file->failed = true;
      // Refused: the document goes at once, its partial file freeing the space,
      // whether or not the client ends or aborts it.
      bool ours;
      {
        std::lock_guard table_guard(lock_);
        auto it = open_.find(job_id);
        ours = it != open_.end() && it->second == file;
        if (ours) open_.erase(it);
      }
      if (ours) drop(job_id, *file, "spool data refused");
      return ERROR_NO_SPOOL_SPACE;
    }
    done += static_cast<std::size_t>(n);
  }
  file->hash.add(data.data(), done);
  // The data starts on its way to the disk now, while the client writes on: EndDoc's
  // flush then waits only for what is still under way.
  if (done && sync_file_range(file->fd, static_cast<off64_t>(file->size), static_cast<off64_t>(done),
                              SYNC_FILE_RANGE_WRITE) != 0)
    log_line("job %u: cannot start writing spool data out: %s", job_id, std::strerror(errno));
  file->size += done;
  return ERROR_SUCCESS;
}

DWORD Documents::end(DWORD job_id, const PeerIdentity& who, DWORD pages) {
  std::shared_ptr<File> file;
  if (DWORD error = find(job_id, who, file, true)) return error;
  // The queue may start its port for the job during the flush; it sends nothing
  // before the job is handed over below.
  if (PrinterQueue* queue = engine_.queue(file->printer)) queue->offer(job_id);
  // The job is accepted once its data and its seal are on disk: one flush. The record
  // follows unflushed; a power cut that takes it back leaves the job to the seal.
  std::string failure;
  std::uint64_t size;
  {
    std::lock_guard guard(file->write_lock);
    size = file->size;
    failure = file->failed ? "a write failed" : write_spool_seal(file->fd, {job_id, pages, size, file->hash.value()});
    if (failure.empty() && fdatasync(file->fd) != 0) failure = std::strerror(errno);
  }
  if (!failure.empty()) {
    drop(job_id, *file, ("spool data not on disk at the end of the document (" + failure + ")").c_str());
    hand_over(*file, job_id, false);
    return ERROR_NO_SPOOL_SPACE;
  }
  bool deleting = false;
  DWORD error = engine_.modify_job(
      job_id, PRINTER_CHANGE_SET_JOB,
      [&](JobRow& j) {
        j.status &= ~JOB_STATUS_SPOOLING;
        j.size = size;
        j.total_pages = pages;
        deleting = j.status & JOB_STATUS_DELETING;
        return true;
      },
      Durability::survives_restart);
  if (error) {
    // Refused: the sealed file must not bring the job back after a restart.
    drop(job_id, *file, "its record cannot be written at the end of the document");
    hand_over(*file, job_id, false);
    return error;
  }
  if (deleting) engine_.finish_job(job_id);
  hand_over(*file, job_id, !deleting);
  return ERROR_SUCCESS;
}

void Documents::hand_over(const File& file, DWORD job_id, bool ready) {
  if (PrinterQueue* queue = engine_.queue(file.printer)) queue->offer_settled(job_id, ready);
}

DWORD Documents::abort(DWORD job_id, const PeerIdentity& who) {
  std::shared_ptr<File> file;
  if (DWORD error = find(job_id, who, file, true)) return error;
  engine_.finish_job(job_id);
  return ERROR_SUCCESS;
}

void Documents::client_ended(pid_t pid) {
  std::vector<DWORD> abandoned;
  {
    std::lock_guard guard(lock_);
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second->pid != pid) {
        ++it;
        continue;
      }
      abandoned.push_back(it->first);
      it = open_.erase(it);
    }
  }
  for (DWORD id : abandoned) {
    log_line("job %u: its client (pid %d) ended before the end of the document; dropped", id, static_cast<int>(pid));
    engine_.finish_job(id);
  }
}

}  // namespace orvena::spoold
