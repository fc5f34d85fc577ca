// Named objects' shared-memory segments and their lifetime: a segment is published
// fully initialised (an unnamed tmpfs file linked under its name), every process that
// holds it is listed in its holder table, and the last live holder to close it (or an
// opener that finds only dead holders) removes its name. The segment's own flock
// serialises these steps across processes, so a name is never removed while being opened.
// Objects whose holders all died are also swept from the namespace when a process
// first uses it and whenever it closes its last object there, so a crashed process
// leaves nothing behind for long even under a name nobody opens again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/kernel/kernel-private.h"

namespace orvena::kernel {
namespace {

constexpr char kShmDir[] = "/dev/shm";
constexpr char kMagic[8] = {'O', 'R', 'V', 'N', 'K', 'O', 'B', '1'};
constexpr int kMaxHolders = 128;

struct Holder {
  std::int32_t pid;
  std::uint32_t count;
  std::uint64_t start_time;  // tells a live process from a later one that reused its pid
};

struct Header {
  char magic[8];
  std::uint32_t kind;
  std::uint32_t dead;  // set when the name was removed: openers must look again
  std::uint64_t data_size;
  Holder holders[kMaxHolders];
};
static_assert(sizeof(Header) <= segment_header_size - segment_body_capacity);

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat);
// nullopt when the process is gone or a zombie.
std::optional<std::uint64_t> process_start_time(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = 0;
  const char* p = std::strrchr(text, ')');  // the command name may hold anything
  if (!p) return std::nullopt;
  char state = 0;
  unsigned long long start = 0;
  // Fields 3 (state) to 22 (start time) after the name.
  if (std::sscanf(
          p + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu",
          &state, &start) != 2)
    return std::nullopt;
  if (state == 'Z' || state == 'X') return std::nullopt;
  return start;
}

Holder self_identity() {
  static std::mutex lock;
  static pid_t cached_pid = 0;
  static std::uint64_t cached_start = 0;
  std::lock_guard guard(lock);
  pid_t pid = ::getpid();
  if (pid != cached_pid) {  // first call, or a forked child
    cached_start = process_start_time(pid).value_or(0);
    cached_pid = pid;
  }
  return Holder{pid, 1, cached_start};
}

bool holder_alive(const Holder& holder) {
  if (holder.pid <= 0) return false;
  auto start = process_start_time(holder.pid);
  return start && *start == holder.start_time;
}

// Clears the entries of dead processes; returns whether a live holder remains.
bool drop_dead_holders(Header* header) {
  bool live = false;
  for (Holder& holder : header->holders) {
    if (holder.pid == 0) continue;
    if (holder_alive(holder)) {
      live = true;
    } else {
      holder = Holder{};
    }
  }
  return live;
}

bool add_holder(Header* header) {
  Holder self = self_identity();
  Holder* free_entry = nullptr;
  for (Holder& holder : header->holders) {
    if (holder.pid == self.pid && holder.start_time == self.start_time) {
      ++holder.count;
      return true;
    }
    if (holder.pid == 0 && !free_entry) free_entry = &holder;
  }
  if (!free_entry) return false;
  *free_entry = self;
  return true;
}

void remove_holder(Header* header) {
  Holder self = self_identity();
  for (Holder& holder : header->holders) {
    if (holder.pid == self.pid && holder.start_time == self.start_time) {
      if (--holder.count == 0) holder = Holder{};
      return;
    }
  }
}

class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { ::flock(fd_, LOCK_UN); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

std::string shm_path(const std::string& file) { return std::string(kShmDir) + "/" + file; }

// Removes the segment's name (its full path), unless the name now belongs to another file.
void unlink_if_same(int fd, const std::string& path) {
  struct stat mine {
  }, named{};
  if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
      mine.st_dev == named.st_dev)
    ::unlink(path.c_str());
}

void* map_header(int fd) {
  void* header = ::mmap(nullptr, segment_header_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return header == MAP_FAILED ? nullptr : header;
}

// Removes the segment's name when none of its holders is alive, and says whether the
// segment is gone; the caller holds its flock. The segment is marked before its name
// goes, so a process that opened it meanwhile looks again; a remover killed between the
// two steps leaves a marked segment whose removal the next caller finishes.
bool remove_if_abandoned(int fd, Header* header, const std::string& path) {
  if (!header->dead) {
    if (drop_dead_holders(header)) return false;
    header->dead = 1;
  }
  unlink_if_same(fd, path);
  return true;
}

// Whether a mapped file is one of our segments, whole.
bool is_segment(const struct stat& st, const Header* header) {
  // The size field is checked against the file without adding to it, so no stored
  // value can wrap around into a match.
  return S_ISREG(st.st_mode) && std::memcmp(header->magic, kMagic, sizeof kMagic) == 0 &&
         static_cast<std::uint64_t>(st.st_size) >= segment_header_size &&
         header->data_size == static_cast<std::uint64_t>(st.st_size) - segment_header_size;
}

// Looks at every segment of the namespace and removes those only dead processes held.
// Best effort: it runs in destructors and must never throw.
void sweep_namespace(const std::string& ns) noexcept try {
  DIR* dir = ::opendir(kShmDir);
  if (!dir) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  const std::string prefix = ns + ".";
  while (dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    if (!file.starts_with(prefix)) continue;
    int fd = ::openat(::dirfd(dir), file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;  // another user's object, or gone already
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size >= static_cast<off_t>(segment_header_size)) {
      FileLock lock(fd);
      if (void* mapped = map_header(fd)) {
        auto* header = static_cast<Header*>(mapped);
        if (is_segment(st, header)) remove_if_abandoned(fd, header, shm_path(file));
        ::munmap(mapped, segment_header_size);
      }
    }
    ::close(fd);
  }
} catch (...) {
  // Out of memory: the next sweep or open of those names removes them.
}

// How many segments of each namespace this process has open.
struct NamespaceUse {
  std::mutex lock;
  std::map<std::string, int> open;
  std::set<std::string> seen;
};

NamespaceUse& namespace_use() {
  static NamespaceUse* instance = new NamespaceUse;
  return *instance;
}

void note_attached(const std::string& ns) {
  NamespaceUse& use = namespace_use();
  bool first;
  {
    std::lock_guard guard(use.lock);
    first = use.seen.insert(ns).second;
    ++use.open[ns];
  }
  if (first) sweep_namespace(ns);
}

void note_detached(const std::string& ns) {
  NamespaceUse& use = namespace_use();
  bool last = false;
  {
    std::lock_guard guard(use.lock);
    auto found = use.open.find(ns);
    if (found != use.open.end() && --found->second == 0) {
      use.open.erase(found);
      last = true;
    }
  }
  if (last) sweep_namespace(ns);
}

}  // namespace

void Segment::set_namespace(const std::string& ns) {
  std::string name = ns;  // copied first: once counted, nothing may throw
  note_attached(name);
  namespace_ = std::move(name);
}

void* Segment::body() const {
  return static_cast<char*>(header_) + segment_header_size - segment_body_capacity;
}

std::uint64_t Segment::data_size() const { return static_cast<Header*>(header_)->data_size; }

Segment::~Segment() {
  if (header_) {
    struct stat st {};
    // Any holder may cut the file short; its header page is then not read (it would fault).
    if (registered_ && ::fstat(fd_, &st) == 0 && st.st_size >= static_cast<off_t>(segment_header_size)) {
      FileLock lock(fd_);
      auto* header = static_cast<Header*>(header_);
      remove_holder(header);
      remove_if_abandoned(fd_, header, path_);
    }
    if (!keep_mapped_) ::munmap(header_, segment_header_size);
  }
  if (fd_ >= 0) ::close(fd_);
  if (!namespace_.empty()) note_detached(namespace_);
}

std::unique_ptr<Segment> Segment::open_existing(const std::string& file, SegmentKind kind,
                                                DWORD* error) {
  // Allocated before anything is taken, so every later failure path frees it all.
  std::unique_ptr<Segment> segment(new Segment(shm_path(file)));
  segment->fd_ = ::open(segment->path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (segment->fd_ < 0) {
    *error = win32_error_from_errno(errno);
    return nullptr;
  }
  FileLock lock(segment->fd_);
  struct stat st {};
  if (::fstat(segment->fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size < static_cast<off_t>(segment_header_size) ||
      !(segment->header_ = map_header(segment->fd_))) {
    *error = ERROR_INVALID_HANDLE;  // not one of our objects
    return nullptr;
  }
  auto* header = static_cast<Header*>(segment->header_);
  DWORD failure = ERROR_SUCCESS;
  if (!is_segment(st, header)) {
    failure = ERROR_INVALID_HANDLE;
  } else if (remove_if_abandoned(segment->fd_, header, segment->path_)) {
    // Removed while we were opening it, or left behind by processes that died: it
    // ends here, as it would have with them.
    failure = ERROR_FILE_NOT_FOUND;
  } else if (header->kind != static_cast<std::uint32_t>(kind)) {
    failure = ERROR_INVALID_HANDLE;
  } else if (!add_holder(header)) {
    failure = ERROR_NO_SYSTEM_RESOURCES;
  }
  if (failure != ERROR_SUCCESS) {
    *error = failure;
    return nullptr;
  }
  segment->registered_ = true;
  return segment;
}

std::unique_ptr<Segment> Segment::publish(const std::string& file, const SegmentRequest& request,
                                          DWORD* error) {
  std::unique_ptr<Segment> segment(new Segment(shm_path(file)));
  segment->fd_ = ::open(kShmDir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // fchmod, so the umask can't narrow what the descriptor grants.
  if (segment->fd_ < 0 || ::fchmod(segment->fd_, request.mode) != 0 ||
      ::ftruncate(segment->fd_, static_cast<off_t>(segment_header_size + request.data_size)) != 0 ||
      !(segment->header_ = map_header(segment->fd_))) {
    *error = win32_error_from_errno(errno);
    return nullptr;
  }
  auto* header = static_cast<Header*>(segment->header_);
  std::memcpy(header->magic, kMagic, sizeof kMagic);
  header->kind = static_cast<std::uint32_t>(request.kind);
  header->data_size = request.data_size;
  add_holder(header);
  segment->registered_ = true;
  if (request.init) request.init(segment->body(), request.context);
  char self_path[64];
  std::snprintf(self_path, sizeof self_path, "/proc/self/fd/%d", segment->fd_);
  if (::linkat(AT_FDCWD, self_path, AT_FDCWD, segment->path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    *error = errno == EEXIST ? ERROR_ALREADY_EXISTS : win32_error_from_errno(errno);
    if (request.discard) request.discard(segment->body());
    header->dead = 1;  // never visible: the destructor must not remove anyone's name
    return nullptr;
  }
  return segment;
}

std::unique_ptr<Segment> Segment::attach(const SegmentName& name, const SegmentRequest& request,
                                         bool* created) {
  const std::string& file = name.file;
  // Each round either finds the object or publishes a new one; it only repeats when the
  // name changed hands in between, which ends when the racing processes settle.
  for (int round = 0; round < 1000; ++round) {
    DWORD error = ERROR_SUCCESS;
    if (auto segment = open_existing(file, request.kind, &error)) {
      *created = false;
      segment->set_namespace(name.ns);
      return segment;
    }
    if (error != ERROR_FILE_NOT_FOUND || !request.create) {
      SetLastError(error);
      return nullptr;
    }
    if (auto segment = publish(file, request, &error)) {
      *created = true;
      segment->set_namespace(name.ns);
      return segment;
    }
    if (error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return nullptr;
    }
  }
  SetLastError(ERROR_BUSY);
  return nullptr;
}

}  // namespace orvena::kernel
