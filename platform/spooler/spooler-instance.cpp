// The daemon's instance lock on run/spoold.pid and the probes clients use to tell
// a running, starting, stopping or stopped service apart.
#include "platform/spooler/spooler-instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/runtime-root.h"
#include "platform/spooler/spooler-private.h"

namespace orvena::spooler {

namespace {

// A write lock over the whole file: l_start and l_len stay zero from the value-initialization, and
// a zero length reaches to the end of the file however it grows; acquire takes this lock and
// instance_holder tests against the same one.
flock whole_file_lock() {
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

std::string pid_file_path() { return runtime_root() + "/run/spoold.pid"; }

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool InstanceLock::acquire(std::string& error) {
  const std::string path = pid_file_path();
  // Readable by all so that any user can ask whether the service runs.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // fchmod sets the mode outright, because the 0644 given to open is reduced by the umask and has
  // no effect at all when the file already exists.
  fchmod(fd_, 0644);
  flock lock = whole_file_lock();
  // F_SETLK does not wait: when another process holds the lock it fails at once, and the holder is
  // then read back so the message can name its pid.
  if (fcntl(fd_, F_SETLK, &lock) != 0) {
    pid_t other = instance_holder();
    error = other > 0 ? "another orvena-spoold (pid " + std::to_string(other) + ") serves " + runtime_root()
                      : "cannot lock " + path + ": " + std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  const std::string text = std::to_string(getpid()) + "\n";
  // Truncating first keeps a shorter pid from leaving the tail of a longer one behind: "987\n"
  // written over "12345\n" alone would read "987\n5\n".
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    close(fd_);
    fd_ = -1;
    return false;
  }
  // fd_ stays open on success, since closing it would drop the lock; the lock lasts until the
  // destructor or process exit.
  return true;
}

pid_t instance_holder() {
  int fd = open(pid_file_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A missing file means no daemon has created it, so 0; any other open failure, such as no read
  // permission, gives -1.
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  flock lock = whole_file_lock();
  pid_t holder = -1;
  // F_GETLK reports F_UNLCK when no other process holds a conflicting lock, else fills l_pid with
  // the holder; a failed fcntl leaves -1.
  if (fcntl(fd, F_GETLK, &lock) == 0) holder = lock.l_type == F_UNLCK ? 0 : lock.l_pid;
  close(fd);
  return holder;
}

bool socket_accepts() {
  const std::string path = socket_path();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating nul, so a path of sizeof sun_path characters
  // or more cannot be addressed and counts as not accepting.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A successful connect proves a listener is there; the connection is closed at once without
  // making a call.
  bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return accepted;
}

}  // namespace orvena::spooler
