// The documents being spooled: StartDoc creates a job and its spool file, WriteDoc
// appends to it, EndDoc makes it durable and hands it to its queue, AbortDoc and the
// end of the client process drop it. Each open file is owned by its record, and a
// write in progress keeps the record alive, so the descriptor is never closed (and
// its number never reused) under a write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/win32-types.h"
#include "platform/spooler/spoold-engine.h"

namespace orvena::spoold {

class Documents {
 public:
  explicit Documents(Engine& engine) : engine_(engine) {}
  ~Documents();
  Documents(const Documents&) = delete;
  Documents& operator=(const Documents&) = delete;

  // Records the job (filled in by the caller), creates its spool file and tells the
  // watchers; the job's id is set on success. Refused with ERROR_TOO_MANY_OPEN_FILES
  // beyond the engine's document limits.
  DWORD start(JobRow& job, const PeerIdentity& who);
  DWORD write(DWORD job_id, const PeerIdentity& who, const std::string& data);
  // The data and the record are on disk when this returns success.
  DWORD end(DWORD job_id, const PeerIdentity& who, DWORD pages);
  DWORD abort(DWORD job_id, const PeerIdentity& who);
  // The process ended: the documents it was still writing are dropped.
  void client_ended(pid_t pid);

 private:
  struct File;
  // Takes a place for a new document within the limits.
  DWORD admit(const PeerIdentity& who);
  DWORD create(JobRow& job, const PeerIdentity& who, std::shared_ptr<File>& out);
  // The open document, when it exists and the caller may write it.
  DWORD find(DWORD job_id, const PeerIdentity& who, std::shared_ptr<File>& out, bool remove);
  void drop(DWORD job_id, const File& file, const char* why);
  // Tells the job's queue how its end went: ready to print, or not to be printed.
  void hand_over(const File& file, DWORD job_id, bool ready);

  Engine& engine_;
  std::mutex lock_;
  std::unordered_map<DWORD, std::shared_ptr<File>> open_;
  std::size_t reserved_ = 0;  // places taken by StartDoc calls still creating their file
};

}  // namespace orvena::spoold
