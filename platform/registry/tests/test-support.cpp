// Test support: temporary roots, value reads, and child processes on pipes.
#include "platform/registry/tests/test-support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace registry_test {

void RegistryTest::SetUp() {
  char pattern[] = "/tmp/orvena-registry-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr) << std::strerror(errno);
  root_ = pattern;
  setenv("ORVENA_ROOT", root_.c_str(), 1);
  registry_close_store();
}

void RegistryTest::TearDown() {
  registry_close_store();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::vector<BYTE> bytes_of(std::u16string_view text) {
  std::vector<BYTE> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

std::vector<BYTE> bytes_of(std::string_view text) { return std::vector<BYTE>(text.begin(), text.end()); }

ValueRead read_value(HKEY key, const char16_t* name) {
  ValueRead read;
  DWORD size = 0;
  read.rc = RegQueryValueExW(key, name, nullptr, &read.type, nullptr, &size);
  if (read.rc != ERROR_SUCCESS) return read;
  read.data.resize(size);
  read.rc = RegQueryValueExW(key, name, nullptr, &read.type, read.data.data(), &size);
  read.data.resize(size);
  return read;
}

namespace {

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

// Reads what is available from fd into buffer; false at end of file.
bool drain(int fd, std::string& buffer) {
  char chunk[4096];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n > 0) buffer.append(chunk, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv) {
  // A child that died early must fail the test, not kill it with SIGPIPE on the next write.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
  }
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_}) {
    if (fd >= 0) ::close(fd);
  }
}

void Child::write_line(const std::string& line) {
  std::string text = line + "\n";
  ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size())) << std::strerror(errno);
}

std::string Child::read_line(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::size_t end = out_buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_buffer_.substr(0, end);
      out_buffer_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fd{out_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) == 0) {
      ADD_FAILURE() << "no line from the child within " << timeout_ms << " ms (so far: \"" << out_buffer_ << "\")";
      return {};
    }
    if (!drain(out_, out_buffer_)) {
      ADD_FAILURE() << "the child closed its output before a whole line (so far: \"" << out_buffer_ << "\")";
      return {};
    }
  }
}

int Child::wait(int timeout_ms) {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (pid_ <= 0) return -1;
  // Keep draining both pipes so a chatty child cannot block on a full pipe.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{out_open ? out_ : -1, POLLIN, 0}, {err_open ? err_ : -1, POLLIN, 0}};
    if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) == 0) {
      ADD_FAILURE() << "the child did not end within " << timeout_ms << " ms";
      return -1;
    }
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) out_open = drain(out_, out_buffer_);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) err_open = drain(err_, err_buffer_);
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Child::output() { return std::move(out_buffer_); }

std::string Child::errors() { return std::move(err_buffer_); }

RunResult run(const std::vector<std::string>& argv) {
  Child child(argv);
  RunResult result;
  result.status = child.wait();
  result.out = child.output();
  result.err = child.errors();
  return result;
}

}  // namespace registry_test
