// tracecat as a user runs it: a real tracecat process over channels that real writer
// processes fill, in this test's own ORVENA_NS.
#include "trace/tests/writer-process.h"
#include "trace/trace-file.h"
#include "platform/base/tests/test-process.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A tracecat process with its output and error output collected.
class Tracecat {
 public:
  explicit Tracecat(std::vector<std::string> args) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    args.insert(args.begin(), TRACECAT_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, TRACECAT_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (rc != 0) throw std::runtime_error("cannot start tracecat");
  }
  ~Tracecat() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_fd_);
    close(err_fd_);
  }

  // Reads output until it contains `text`; false after the time-out.
  bool wait_for_output(const std::string& text, int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (out.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  // Collects everything until tracecat exits; returns its exit status (-1: it did not
  // exit within the time-out).
  int finish(int timeout_ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) break;
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void interrupt() { kill(pid_, SIGINT); }
  void terminate() { kill(pid_, SIGTERM); }

  std::string out;
  std::string err;

 private:
  // One read from whichever pipe has data; false at the end of both or the time-out.
  bool read_some(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return false;
    bool any = false;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out : err).append(buf, static_cast<std::size_t>(n));
        any = true;
      }
    }
    return any;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

class TracecatRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    const std::string ns = "tracecat-test-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    setenv("ORVENA_NS", ns.c_str(), 1);
  }
};

TEST_F(TracecatRun, ListShowsModuleNamesAndAbsentChannels) {
  WriterProcess manager("Printer Manager", 1);
  WriterProcess monitor("Orvena Monitor", 1, "driver");
  Tracecat list({"--list"});
  EXPECT_EQ(list.finish(), 0) << list.err;
  std::string expected = "0  Printer Manager\n1  Orvena Monitor\n";
  for (int n = 2; n < 10; ++n) expected += std::to_string(n) + "  (absent)\n";
  EXPECT_EQ(list.out, expected);
}

TEST_F(TracecatRun, DrainsByNameOrNumberWithMarkupStrippedOrInColour) {
  WriterProcess monitor("Orvena Monitor", 0, "driver");
  ASSERT_GE(monitor.channel(), 0);
  EXPECT_EQ(monitor.command("line <FF0000>red <b>alert</b> done"), "ok 1");
  Tracecat by_name({"Orvena Monitor"});
  EXPECT_EQ(by_name.finish(), 0) << by_name.err;
  EXPECT_NE(by_name.out.find("dbg_init() called by module"), std::string::npos) << by_name.out;
  EXPECT_NE(by_name.out.find("\nred alert done\n"), std::string::npos) << by_name.out;
  EXPECT_EQ(by_name.out.find('<'), std::string::npos) << "mark-up left in: " << by_name.out;

  EXPECT_EQ(monitor.command("line <FF0000>red <b>alert</b> done"), "ok 1");
  Tracecat by_number({std::to_string(monitor.channel()), "--color=always"});
  EXPECT_EQ(by_number.finish(), 0) << by_number.err;
  EXPECT_EQ(by_number.out, "\x1b[38;2;255;0;0mred \x1b[23;1malert\x1b[22;23m done\x1b[0m\n");

  Tracecat empty({"Orvena Monitor"});
  EXPECT_EQ(empty.finish(), 0);
  EXPECT_EQ(empty.out, "") << "a drain empties the channel";
}

TEST_F(TracecatRun, WrappedRingShowsOverflowFirst) {
  WriterProcess kpx("KPX", 0, "network");
  EXPECT_EQ(kpx.command("lines 3000 100 W"), "ok 3000");
  Tracecat cat({"KPX"});
  EXPECT_EQ(cat.finish(), 0) << cat.err;
  EXPECT_EQ(cat.out.rfind("... overflow ...\nW ", 0), 0u) << cat.out.substr(0, 200);
  EXPECT_NE(cat.out.find("W 2999 "), std::string::npos);
}

TEST_F(TracecatRun, ScrambledFileHoldsTheDrainedTextWithItsMarkup) {
  WriterProcess monitor("Orvena Monitor", 0, "driver");
  EXPECT_EQ(monitor.command("clear"), "ok");
  EXPECT_EQ(monitor.command("line <FF0000>red <b>alert</b> caf\xe9"), "ok 1");
  const std::string path = "/tmp/tracecat-test-" + std::to_string(getpid()) + ".trace";
  Tracecat save({"--scrambled-file", path, "Orvena Monitor"});
  EXPECT_EQ(save.finish(), 0) << save.err;
  EXPECT_EQ(save.out, "");
  std::string bytes = orvena::testing::read_file(path);
  std::remove(path.c_str());
  EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), '<' ^ kTraceFileScramble);
  trace_file_scramble(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, "<FF0000>red <b>alert</b> caf\xe9\n");

  Tracecat unwritable({"--scrambled-file", "/nonexistent-folder/x.trace", "Orvena Monitor"});
  EXPECT_EQ(unwritable.finish(), 1);
  EXPECT_NE(unwritable.err.find("cannot create /nonexistent-folder/x.trace"), std::string::npos) << unwritable.err;
}

TEST_F(TracecatRun, MissingChannelIsAnErrorWithStatusOne) {
  WriterProcess manager("Printer Manager", 0);
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string message;
  } rows[] = {
      {{"Nobody"}, 1, "tracecat: no trace channel of module \"Nobody\" (see tracecat --list)\n"},
      {{"7"}, 1, "tracecat: trace channel 7 does not exist (see tracecat --list)\n"},
      {{}, 2, "tracecat: name a channel (number or module name), or use --list; see --help\n"},
  };
  for (const Row& row : rows) {
    Tracecat cat(row.args);
    EXPECT_EQ(cat.finish(), row.status);
    EXPECT_EQ(cat.err, row.message);
    EXPECT_EQ(cat.out, "");
  }
  Tracecat bad_colour({"--color=sometimes", "0"});
  EXPECT_NE(bad_colour.finish(), 0);
  EXPECT_NE(bad_colour.err.find("sometimes"), std::string::npos) << bad_colour.err;
  Tracecat help({"--help"});
  EXPECT_EQ(help.finish(), 0);
  EXPECT_NE(help.out.find("--follow"), std::string::npos);
}

TEST_F(TracecatRun, FollowShowsNewLinesUntilInterrupted) {
  WriterProcess renderer("Orvena Renderer", 1, "driver");
  ASSERT_GE(renderer.channel(), 0);
  Tracecat follow({"--follow", "Orvena Renderer"});
  ASSERT_TRUE(follow.wait_for_output("current module:")) << follow.out << follow.err;
  EXPECT_EQ(renderer.command("line <158015>first"), "ok 1");
  ASSERT_TRUE(follow.wait_for_output("\tfirst\n")) << follow.out;
  EXPECT_EQ(renderer.command("line <B75727>second"), "ok 1");
  ASSERT_TRUE(follow.wait_for_output("\tsecond\n")) << follow.out;
  follow.interrupt();
  EXPECT_EQ(follow.finish(), 0) << follow.err;
}

TEST_F(TracecatRun, AChannelHeldLockedNeitherHangsADrainNorKeepsFollowFromEndingOnASignal) {
  WriterProcess writer("Orvena Renderer", 0, "driver");
  ASSERT_GE(writer.channel(), 0);
  WriterProcess holder("Orvena Renderer", 0, "driver");
  ASSERT_EQ(holder.command("hold"), "ok holding");

  Tracecat once({"Orvena Renderer"});
  EXPECT_EQ(once.finish(), 1);
  EXPECT_NE(once.err.find("is held locked by another process; try again"), std::string::npos) << once.err;

  // Following goes on while the channel is held, and a signal still ends it.
  holder.kill_now();
  Tracecat follow({"--follow", "Orvena Renderer"});
  ASSERT_TRUE(follow.wait_for_output("current module:")) << follow.out << follow.err;
  WriterProcess second_holder("Orvena Renderer", 0, "driver");
  ASSERT_EQ(second_holder.command("hold"), "ok holding");
  EXPECT_EQ(writer.command("line dropped", 10000), "ok 0");
  follow.terminate();
  EXPECT_EQ(follow.finish(10000), 0) << follow.err;
}

}  // namespace
