// Bounded waits, whole files and started programs for the end-to-end tests.
#include "platform/base/tests/test-process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// posix_spawn is given the environment directly. Passing environ gives the child this process's
// environment as it is now, including variables set with setenv.
extern char** environ;

namespace orvena::testing {

// Checks the condition every interval until the deadline. One last call after the deadline catches
// a condition that came true during the final sleep, so a zero timeout still checks once.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(interval);
  }
  return condition();
}

// A missing or unreadable file gives an empty string, not an error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// stat follows links, so a dangling link counts as missing.
bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

namespace {

// The standard streams a started program gets; -1 keeps this process's.
struct Streams {
  int in = -1, out = -1, err = -1;
};

// The argv array borrows the pointers of the given strings, which must outlive the spawn. File
// actions dup the given descriptors onto 0, 1 and 2 and change the working directory in the child.
// search_path picks posix_spawnp, which looks args[0] up in PATH.
pid_t start(const std::vector<std::string>& argv, const Streams& streams, const std::string& dir, bool search_path) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.in >= 0) posix_spawn_file_actions_adddup2(&actions, streams.in, STDIN_FILENO);
  if (streams.out >= 0) posix_spawn_file_actions_adddup2(&actions, streams.out, STDOUT_FILENO);
  if (streams.err >= 0) posix_spawn_file_actions_adddup2(&actions, streams.err, STDERR_FILENO);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  int rc = search_path ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                       : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

void make_pipe(int fds[2]) {
  // O_CLOEXEC keeps pipe ends out of the children; the dup2 actions still give the child its own
  // copies on 0, 1 and 2, because dup2 clears the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

// The exit code as a shell reports it: a program ended by a signal gives 128 plus the signal, e.g.
// 143 for SIGTERM (15).
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

pid_t spawn_program(const std::vector<std::string>& argv, const SpawnOptions& options) {
  // Only standard output is redirected; standard input and errors are this process's.
  return start(argv, {-1, options.stdout_fd, -1}, options.dir, false);
}

int wait_program(pid_t pid) {
  int status = 0;
  // Retries while a signal interrupts waitpid.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return exit_code(status);
}

// The pid is taken by reference and reset to -1, so a second call does nothing; a pid of 0 or
// below means there is nothing to stop.
void stop_program(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  wait_program(pid);
  pid = -1;
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
  // A program that ended early must fail the test, not end it with SIGPIPE on a write.
  ::signal(SIGPIPE, SIG_IGN);
  // One pipe each for input, output and errors, plus wake_, which only the destructor writes to
  // stop the reader thread.
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  make_pipe(wake_);
  try {
    // With merge_errors, standard errors share the output pipe, and the unused errors pipe closes
    // below, so its reader sees end of file at once.
    pid_ = start(argv, {in[0], out[1], options.merge_errors ? out[1] : err[1]}, options.dir, options.search_path);
  } catch (...) {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], wake_[0], wake_[1]}) close(fd);
    throw;
  }
  // The child's ends are closed here, so the read ends see end of file once the child and its
  // copies are gone.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_ = in[1];
  output_fd_ = out[0];
  errors_fd_ = err[0];
  // The reader starts last, after every descriptor it reads has been set.
  reader_ = std::thread([this] { read_outputs(); });
}

Child::~Child() {
  // The program is killed and reaped before the reader is woken; the reader cannot rely on end of
  // file while the pipes may still be held.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait_program(pid_);
  }
  if (reader_.joinable()) {
    (void)!::write(wake_[1], "x", 1);
    reader_.join();
  }
  for (int fd : {input_, output_fd_, errors_fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

void Child::read_outputs() {
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    // poll ignores an entry with a negative descriptor, so a stream at end of file drops out while
    // the other is still read.
    pollfd fds[3] = {
        {out_open ? output_fd_ : -1, POLLIN, 0}, {err_open ? errors_fd_ : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the wake pipe ends reading at once, even with output still waiting.
    if (fds[2].revents) break;
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      // A read of 0 (end of file) or a failed read marks that stream closed; every change wakes
      // the waiters.
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard guard(lock_);
      if (n > 0) {
        (i == 0 ? output_ : errors_).append(buffer, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? out_open : err_open) = false;
      }
      changed_.notify_all();
    }
  }
  // ended_ tells waiters that no more output will come, so they return before their time-out.
  std::lock_guard guard(lock_);
  ended_ = true;
  changed_.notify_all();
}

// Partial writes loop until all bytes are written. Because SIGPIPE is ignored, writing to a
// program that has ended fails here and fails the test.
void Child::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(input_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "cannot write to the program's input: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Child::close_input() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void Child::signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

std::string Child::output() const {
  std::lock_guard guard(lock_);
  return output_;
}

std::string Child::errors() const {
  std::lock_guard guard(lock_);
  return errors_;
}

// Waits under the lock until the text shows or reading has ended. It returns true only when the
// text is there, so a program that ended without it gives false before the time-out.
bool Child::wait_for_text(const std::string& buffer, std::string_view text, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(lock_);
  return changed_.wait_for(guard, timeout, [&] { return buffer.find(text) != std::string::npos || ended_; }) &&
         buffer.find(text) != std::string::npos;
}

bool Child::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const {
  return wait_for_text(output_, text, timeout);
}

bool Child::wait_for_errors(std::string_view text, std::chrono::milliseconds timeout) const {
  return wait_for_text(errors_, text, timeout);
}

// lines_read_ is the offset of the first unread byte in output_. Each call returns the next line
// without its newline and moves past it; a last line with no newline is never returned.
std::string Child::read_line(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock_);
  std::size_t end = std::string::npos;
  auto line_ready = [&] { return (end = output_.find('\n', lines_read_)) != std::string::npos || ended_; };
  if (!changed_.wait_for(guard, timeout, line_ready) || end == std::string::npos) {
    ADD_FAILURE() << "no line from the program within " << timeout.count() << " ms (so far: \""
                  << output_.substr(lines_read_) << "\")";
    return {};
  }
  std::string line = output_.substr(lines_read_, end - lines_read_);
  lines_read_ = end + 1;
  return line;
}

bool Child::has_line() const {
  std::lock_guard guard(lock_);
  return output_.find('\n', lines_read_) != std::string::npos;
}

// The input is closed first so a program that reads to end of file can finish. wait4 is polled
// every 2 ms and also gives the peak resident size in kilobytes.
int Child::wait(std::chrono::milliseconds timeout) {
  close_input();
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t done = 0;
  rusage usage{};
  if (!wait_until([&] { return (done = wait4(pid_, &status, WNOHANG, &usage)) != 0; }, timeout,
                  std::chrono::milliseconds(2))) {
    ADD_FAILURE() << "the program did not end within " << timeout.count() << " ms";
    return -1;
  }
  // The pid is cleared once reaped, so the destructor neither kills nor waits for it again.
  pid_ = -1;
  peak_memory_kb_ = usage.ru_maxrss;
  // Its output ends with it, unless a program it started still holds the pipes.
  {
    std::unique_lock guard(lock_);
    // Waits up to 5 s for the reader to reach end of file, so output() and errors() after wait
    // hold everything.
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return ended_; });
  }
  // wait4 returns -1 on failure, which gives -1 here.
  return done == -1 ? -1 : exit_code(status);
}

int Child::stop(int sig, std::chrono::milliseconds timeout) {
  signal(sig);
  return wait(timeout);
}

RunResult run_program(const std::vector<std::string>& argv, const ChildOptions& options) {
  Child child(argv, options);
  RunResult result;
  // A program still running after 10 minutes gives status -1 and is killed by the Child's
  // destructor.
  result.status = child.wait(std::chrono::minutes(10));
  result.output = child.output();
  result.errors = child.errors();
  result.peak_memory_kb = child.peak_memory_kb();
  return result;
}

}  // namespace orvena::testing
