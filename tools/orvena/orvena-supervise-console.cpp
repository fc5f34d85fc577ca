// The terminal side of `orvena supervise`: SIGINT and SIGTERM through a self-pipe, and
// the answers typed on standard input, read on a thread of their own and handed to
// the supervisor loop through kernel events.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "tools/orvena/orvena-supervise.h"

namespace orvena::cli {

namespace {

constexpr char kSignalled = 's';
constexpr char kQuit = 'q';
// An answer is one short word; the rest of a longer line is dropped.
constexpr std::size_t kLineLimit = 256;

int g_signal_pipe = -1;
struct sigaction g_previous_int, g_previous_term;

void on_signal(int) {
  const int saved = errno;
  if (g_signal_pipe >= 0) {
    [[maybe_unused]] ssize_t n = write(g_signal_pipe, &kSignalled, 1);
  }
  errno = saved;
}

}  // namespace

SuperviseConsole::SuperviseConsole(bool read_input) {
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  input_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!stop_ || !input_ || pipe2(pipe_, O_CLOEXEC) != 0) return;
  g_signal_pipe = pipe_[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
  try {
    thread_ = std::thread([this, read_input] { run(read_input); });
  } catch (const std::system_error&) {
    // ready() tells the caller.
  }
}

SuperviseConsole::~SuperviseConsole() {
  if (pipe_[1] >= 0) {
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
    g_signal_pipe = -1;
  }
  if (thread_.joinable()) {
    [[maybe_unused]] ssize_t n = write(pipe_[1], &kQuit, 1);
    thread_.join();
  }
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
  if (stop_) CloseHandle(stop_);
  if (input_) CloseHandle(input_);
}

bool SuperviseConsole::next_line(std::string& line) {
  std::lock_guard guard(lock_);
  if (lines_.empty()) return false;
  line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

bool SuperviseConsole::input_ended() {
  std::lock_guard guard(lock_);
  return ended_ && lines_.empty();
}

void SuperviseConsole::run(bool read_input) {
  bool reading = read_input;
  for (;;) {
    pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, reading ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      char what = 0;
      if (read(pipe_[0], &what, 1) == 1) {
        if (what == kQuit) return;
        SetEvent(stop_);
      }
    }
    if (reading && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      take_input();
      std::lock_guard guard(lock_);
      reading = !ended_;
    }
  }
}

// Reads what standard input holds now; complete lines are queued, and the end of
// input (or a read error) closes it, a last unfinished line counting as a line.
void SuperviseConsole::take_input() {
  char buffer[512];
  ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  {
    std::lock_guard guard(lock_);
    if (n <= 0) {
      if (!partial_.empty()) lines_.push_back(std::move(partial_));
      partial_.clear();
      ended_ = true;
    } else {
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
          lines_.push_back(std::move(partial_));
          partial_.clear();
        } else if (partial_.size() < kLineLimit) {
          partial_ += buffer[i];
        }
      }
    }
  }
  SetEvent(input_);
}

}  // namespace orvena::cli
