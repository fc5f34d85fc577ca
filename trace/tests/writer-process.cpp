// Starting, driving and reaping trace-writer helper processes.
#include "trace/tests/writer-process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

WriterProcess::WriterProcess(const std::string& module_name, int mode, const std::string& style) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string mode_text = std::to_string(mode);
  std::vector<char*> argv{const_cast<char*>(TRACE_WRITER_PATH), const_cast<char*>(module_name.c_str()),
                          const_cast<char*>(mode_text.c_str()), const_cast<char*>(style.c_str()), nullptr};
  const int rc = posix_spawn(&pid_, TRACE_WRITER_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    close(to_child_);
    close(from_child_);
    throw std::runtime_error(std::string("cannot start ") + TRACE_WRITER_PATH + ": " + std::strerror(rc));
  }
  const std::string first = read_line();
  if (first.rfind("init ", 0) != 0) {
    throw std::runtime_error("writer \"" + module_name + "\" did not report dbg_init, said \"" + first + "\"");
  }
  channel_ = std::stoi(first.substr(5));
}

WriterProcess::~WriterProcess() {
  if (pid_ > 0) {
    finish();
  }
  if (from_child_ >= 0) close(from_child_);
}

void WriterProcess::send(const std::string& line) {
  const std::string text = line + "\n";
  if (to_child_ < 0 || write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot send \"" + line + "\" to the writer");
  }
}

std::string WriterProcess::command(const std::string& line, int timeout_ms) {
  send(line);
  return read_line(timeout_ms);
}

std::string WriterProcess::read_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{from_child_, POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
      throw std::runtime_error("the writer did not answer within " + std::to_string(timeout_ms) + " ms");
    }
    char buf[256];
    const ssize_t n = read(from_child_, buf, sizeof buf);
    if (n <= 0) {
      throw std::runtime_error("the writer ended its output early");
    }
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

void WriterProcess::kill_now() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
}

int WriterProcess::finish() {
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
  int status = -1;
  if (pid_ > 0) {
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  return status;
}
