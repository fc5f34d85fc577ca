// Process handles on pidfds: waitable, terminable, with exit codes.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/kernel/handles.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/processes.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"

namespace orvena::kernel {
namespace {

// Collects an ended child's status and closes its pidfd.
void reap(int pidfd) {
  // Callers reach this only once the child has ended, so WNOHANG never skips a live child. The
  // pidfd is closed whether or not waitid succeeds.
  siginfo_t info{};
  ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
  ::close(pidfd);
}

// Holds a pidfd, which becomes readable (POLLIN) once the process ends. ended() relies on that.
// reap_ is true only for children started by CreateProcessW; handles from OpenProcess only close
// the fd.
class ProcessObject final : public Waitable {
 public:
  ProcessObject(int pidfd, pid_t pid, bool reap)
      : Waitable(Kind::process), pidfd_(pidfd), pid_(pid), reap_(reap) {}
  ~ProcessObject() override {
    if (!reap_) {
      ::close(pidfd_);
    } else if (ended(0)) {
      reap(pidfd_);
    } else {
      // Still running: a small thread reaps it when it ends, so no zombie stays behind
      // (Windows has none). If even that fails, it is reaped when we exit.
      const int pidfd = pidfd_;
      try {
        std::thread([pidfd] {
          pollfd entry{pidfd, POLLIN, 0};
          while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
          }
          reap(pidfd);
        }).detach();
      } catch (...) {
        ::close(pidfd);
      }
    }
  }

  Take try_take() override { return ended(0) ? Take::yes : Take::no; }
  void untake() override {}

  // The time left is rounded up to whole milliseconds, so 1.2 ms left gives 2 and poll never
  // returns before the deadline. It is capped at 2^30 ms to fit an int, and with no deadline -1
  // waits forever. The loop repeats when poll returns early before the deadline has passed.
  Take wait_until(const std::optional<timespec>& deadline) override {
    for (;;) {
      int timeout = -1;
      if (deadline) {
        const timespec now = monotonic_now();
        const long long left = (deadline->tv_sec - now.tv_sec) * 1000LL +
                               (deadline->tv_nsec - now.tv_nsec + 999999) / 1000000;
        timeout = static_cast<int>(std::max(0LL, std::min(left, 1LL << 30)));
      }
      if (ended(timeout)) return Take::yes;
      if (deadline_passed(deadline)) return Take::no;
    }
  }

  // terminated_ is set before the signal is sent, so an exit code read right after the kill
  // already sees terminate_code_. It is cleared again if sending fails. ESRCH means the process
  // ended between the check and the signal.
  bool terminate(UINT exitCode) {
    if (ended(0)) {
      SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for a process that has ended
      return false;
    }
    terminate_code_ = exitCode;
    terminated_.store(true);
    if (::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) != 0) {
      terminated_.store(false);
      SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : win32_error_from_errno(errno));
      return false;
    }
    return true;
  }

  // A normal exit gives its status. A death by signal gives the TerminateProcess code when this
  // handle sent it; otherwise it gives 128 plus the signal, so SIGTERM (15) gives 143. When waitid
  // reports nothing, only a code set by terminate can be returned.
  bool exit_code(DWORD* code) {
    if (!ended(0)) {
      *code = STILL_ACTIVE;
      return true;
    }
    siginfo_t info{};
    // WNOWAIT: reading the code does not reap a child that its parent may still wait for.
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info,
                 WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      if (info.si_code == CLD_EXITED) {
        *code = static_cast<DWORD>(info.si_status);
      } else {
        *code = terminated_.load() ? terminate_code_ : 128u + static_cast<DWORD>(info.si_status);
      }
      return true;
    }
    if (terminated_.load()) {
      *code = terminate_code_;
      return true;
    }
    SetLastError(ERROR_NOT_SUPPORTED);  // not our child: its code is not ours to read
    return false;
  }

  pid_t pid() const { return pid_; }

 private:
  // A timeout of 0 checks without waiting, and -1 waits until the process ends.
  bool ended(int timeoutMs) const {
    pollfd entry{pidfd_, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
  }

  int pidfd_;
  pid_t pid_;
  bool reap_;
  std::atomic<bool> terminated_{false};
  UINT terminate_code_ = 0;
};

// A handle that exists but holds none of the needed rights fails with ERROR_ACCESS_DENIED.
std::shared_ptr<ProcessObject> find_process(HANDLE handle, DWORD needed) {
  DWORD access = 0;
  auto process = find_handle_of<ProcessObject>(handle, Kind::process, &access);
  if (process && !(access & needed)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return process;
}

}  // namespace

std::shared_ptr<Object> make_process_object(int pidfd, int pid, bool reap) {
  return std::make_shared<ProcessObject>(pidfd, static_cast<pid_t>(pid), reap);
}

}  // namespace orvena::kernel

using namespace orvena::kernel;

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId) {
  return no_throw<HANDLE>(nullptr, [&]() -> HANDLE {
    // Id 0 and ids beyond the range of pid_t are rejected before pidfd_open is called.
    if (processId == 0 || processId > static_cast<DWORD>(INT32_MAX)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    const auto pid = static_cast<pid_t>(processId);
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) {
      SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : win32_error_from_errno(errno));
      return nullptr;
    }
    return unnamed_handle(make_process_object(static_cast<int>(fd), pid, false), desiredAccess);
  });
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode) {
  // The pseudo-handle of this process ends it at once with _exit, which runs no atexit handlers
  // and no static destructors.
  if (handle == GetCurrentProcess()) ::_exit(static_cast<int>(exitCode));
  auto process = find_process(handle, PROCESS_TERMINATE);
  return process && process->terminate(exitCode) ? TRUE : FALSE;
}

BOOL GetExitCodeProcess(HANDLE handle, LPDWORD exitCode) {
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The calling process is running, so its code is STILL_ACTIVE.
  if (handle == GetCurrentProcess()) {
    *exitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto process =
      find_process(handle, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION);
  return process && process->exit_code(exitCode) ? TRUE : FALSE;
}

DWORD GetProcessId(HANDLE handle) {
  if (handle == GetCurrentProcess()) return static_cast<DWORD>(::getpid());
  auto process = find_handle_of<ProcessObject>(handle, Kind::process);
  return process ? static_cast<DWORD>(process->pid()) : 0;
}
