// Double fork with a status pipe: the intermediate child starts a new session,
// forks the daemon, sends its pid and exits at once (reaped here); the daemon
// reports a failed exec through the close-on-exec pipe, whose end-of-file tells
// the caller that the program runs.
#include "platform/spooler/service-launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/win32-errors.h"

extern char** environ;

namespace orvena::spooler {

namespace {

// What the children report through the pipe.
struct Report {
  enum Kind : int { kStarted, kFailed } kind;
  int value;  // the daemon's pid, or errno
};

void report(int fd, Report::Kind kind, int value) {
  Report message{kind, value};
  (void)!write(fd, &message, sizeof message);
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void become_daemon(char* const* argv, int status_fd) {
  setsid();
  pid_t daemon = fork();
  if (daemon != 0) {
    if (daemon < 0)
      report(status_fd, Report::kFailed, errno);
    else
      report(status_fd, Report::kStarted, daemon);
    _exit(0);
  }
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  (void)!chdir("/");
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv, environ);
  report(status_fd, Report::kFailed, errno);
  _exit(127);
}

}  // namespace

DWORD launch_detached(const ServiceCommand& command, pid_t& pid) {
  pid = 0;
  std::vector<std::string> words = {command.program};
  words.insert(words.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return win32_error_from_errno(errno);
  pid_t child = fork();
  if (child == 0) {
    close(status_pipe[0]);
    become_daemon(argv.data(), status_pipe[1]);
  }
  int fork_error = errno;
  close(status_pipe[1]);
  if (child < 0) {
    close(status_pipe[0]);
    return win32_error_from_errno(fork_error);
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The daemon's pid comes first; a failure report may follow; end of file means
  // the program runs.
  DWORD error = ERROR_SUCCESS;
  Report message{};
  for (;;) {
    ssize_t got = read(status_pipe[0], &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof message)) break;
    if (message.kind == Report::kStarted)
      pid = message.value;
    else
      error = win32_error_from_errno(message.value);
  }
  close(status_pipe[0]);
  if (!error && pid <= 0) error = ERROR_PROCESS_ABORTED;
  return error;
}

}  // namespace orvena::spooler
