// tracecat as a user runs it: a real tracecat process over channels that real writer
// processes fill, in this test's own ORVENA_NS.
#include "trace/tests/writer-process.h"
#include "trace/trace-file.h"
#include "platform/base/tests/test-process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A tracecat process with its output and error output collected.
class Tracecat : public orvena::testing::Child {
 public:
  // The program path goes in front of the given arguments, so each test lists only tracecat's own
  // arguments, in the order tracecat sees them.
  explicit Tracecat(std::vector<std::string> args) : Child(with_program(std::move(args))) {}

 private:
  static std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), TRACECAT_PATH);
    return args;
  }
};

class TracecatRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    // Each test gets its own namespace, made from the process id and a counter that rises by one
    // per test. Tests in one run therefore never share channels, and neither do runs with
    // different process ids.
    const std::string ns = "tracecat-test-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    // The overwrite flag 1 replaces the namespace that the previous test set.
    setenv("ORVENA_NS", ns.c_str(), 1);
  }
};

// Writers register on channels 0 and 1. The listing has ten lines, numbered 0 to 9 and each
// followed by two spaces, and every unregistered number shows "(absent)".
TEST_F(TracecatRun, ListShowsModuleNamesAndAbsentChannels) {
  WriterProcess manager("Printer Manager", 1);
  WriterProcess monitor("Orvena Monitor", 1, "driver");
  Tracecat list({"--list"});
  EXPECT_EQ(list.wait(), 0) << list.errors();
  std::string expected = "0  Printer Manager\n1  Orvena Monitor\n";
  for (int n = 2; n < 10; ++n) expected += std::to_string(n) + "  (absent)\n";
  EXPECT_EQ(list.output(), expected);
}

TEST_F(TracecatRun, DrainsByNameOrNumberWithMarkupStrippedOrInColour) {
  WriterProcess monitor("Orvena Monitor", 0, "driver");
  ASSERT_GE(monitor.channel(), 0);
  // "ok 1" is the writer's reply after it has written one line.
  EXPECT_EQ(monitor.command("line <FF0000>red <b>alert</b> done"), "ok 1");
  Tracecat by_name({"Orvena Monitor"});
  EXPECT_EQ(by_name.wait(), 0) << by_name.errors();
  EXPECT_NE(by_name.output().find("dbg_init() called by module"), std::string::npos) << by_name.output();
  EXPECT_NE(by_name.output().find("\nred alert done\n"), std::string::npos) << by_name.output();
  // The drain by name also holds the dbg_init line, so the whole output must be free of '<' and
  // not just the red line.
  EXPECT_EQ(by_name.output().find('<'), std::string::npos) << "mark-up left in: " << by_name.output();

  EXPECT_EQ(monitor.command("line <FF0000>red <b>alert</b> done"), "ok 1");
  Tracecat by_number({std::to_string(monitor.channel()), "--color=always"});
  EXPECT_EQ(by_number.wait(), 0) << by_number.errors();
  // The first drain emptied the channel, so this output holds only the second line. <FF0000>
  // becomes the 24-bit colour 255;0;0, and <b> becomes bold.
  EXPECT_EQ(by_number.output(), "\x1b[38;2;255;0;0mred \x1b[23;1malert\x1b[22;23m done\x1b[0m\n");

  // A third drain with nothing written since the last one prints nothing and still exits 0.
  Tracecat empty({"Orvena Monitor"});
  EXPECT_EQ(empty.wait(), 0);
  EXPECT_EQ(empty.output(), "") << "a drain empties the channel";
}

TEST_F(TracecatRun, WrappedRingShowsOverflowFirst) {
  WriterProcess kpx("KPX", 0, "network");
  // The channel takes 3000 lines, more than it can hold, so it wraps.
  EXPECT_EQ(kpx.command("lines 3000 100 W"), "ok 3000");
  Tracecat cat({"KPX"});
  EXPECT_EQ(cat.wait(), 0) << cat.errors();
  // rfind at position 0 checks that the output starts with the text: first the overflow marker,
  // then a surviving W line.
  EXPECT_EQ(cat.output().rfind("... overflow ...\nW ", 0), 0u) << cat.output().substr(0, 200);
  // The lines are numbered from 0, so the last one written, W 2999, must survive the wrap.
  EXPECT_NE(cat.output().find("W 2999 "), std::string::npos);
}

TEST_F(TracecatRun, ScrambledFileHoldsTheDrainedTextWithItsMarkup) {
  WriterProcess monitor("Orvena Monitor", 0, "driver");
  // The channel is cleared first so that the file holds exactly the one line written next.
  EXPECT_EQ(monitor.command("clear"), "ok");
  // The byte \xe9 is not valid UTF-8 on its own, and it must reach the file unchanged.
  EXPECT_EQ(monitor.command("line <FF0000>red <b>alert</b> caf\xe9"), "ok 1");
  const std::string path = "/tmp/tracecat-test-" + std::to_string(getpid()) + ".trace";
  Tracecat save({"--scrambled-file", path, "Orvena Monitor"});
  EXPECT_EQ(save.wait(), 0) << save.errors();
  // Nothing goes to standard output while drained text goes to the file.
  EXPECT_EQ(save.output(), "");
  std::string bytes = orvena::testing::read_file(path);
  // The file is removed before the checks, so a failing check leaves nothing behind in /tmp.
  std::remove(path.c_str());
  // The first byte is '<' scrambled, which shows that the mark-up was kept and the bytes were
  // scrambled.
  EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), '<' ^ kTraceFileScramble);
  // Scrambling a second time gives back the drained text.
  trace_file_scramble(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, "<FF0000>red <b>alert</b> caf\xe9\n");

  Tracecat unwritable({"--scrambled-file", "/nonexistent-folder/x.trace", "Orvena Monitor"});
  // A file that cannot be created ends with status 1, and the error names the path.
  EXPECT_EQ(unwritable.wait(), 1);
  EXPECT_NE(unwritable.errors().find("cannot create /nonexistent-folder/x.trace"), std::string::npos)
      << unwritable.errors();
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
  // An unknown name and an absent number each exit 1, and no channel at all exits 2. Each row's
  // message must match the error output exactly, and standard output stays empty.
  for (const Row& row : rows) {
    Tracecat cat(row.args);
    EXPECT_EQ(cat.wait(), row.status);
    EXPECT_EQ(cat.errors(), row.message);
    EXPECT_EQ(cat.output(), "");
  }
  Tracecat bad_colour({"--color=sometimes", "0"});
  // The argument parser rejects a colour value outside auto, always and never, and its message
  // names the bad value.
  EXPECT_NE(bad_colour.wait(), 0);
  EXPECT_NE(bad_colour.errors().find("sometimes"), std::string::npos) << bad_colour.errors();
  Tracecat help({"--help"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_NE(help.output().find("--follow"), std::string::npos);
}

TEST_F(TracecatRun, FollowShowsNewLinesUntilInterrupted) {
  WriterProcess renderer("Orvena Renderer", 1, "driver");
  ASSERT_GE(renderer.channel(), 0);
  Tracecat follow({"--follow", "Orvena Renderer"});
  // The lines are written only after the header appears. Each new line then arrives through a
  // later drain and shows as a tab followed by its text.
  ASSERT_TRUE(follow.wait_for_output("current module:")) << follow.output() << follow.errors();
  EXPECT_EQ(renderer.command("line <158015>first"), "ok 1");
  ASSERT_TRUE(follow.wait_for_output("\tfirst\n")) << follow.output();
  EXPECT_EQ(renderer.command("line <B75727>second"), "ok 1");
  ASSERT_TRUE(follow.wait_for_output("\tsecond\n")) << follow.output();
  // Ctrl-C ends following with status 0.
  follow.signal(SIGINT);
  EXPECT_EQ(follow.wait(), 0) << follow.errors();
}

TEST_F(TracecatRun, AChannelHeldLockedNeitherHangsADrainNorKeepsFollowFromEndingOnASignal) {
  WriterProcess writer("Orvena Renderer", 0, "driver");
  ASSERT_GE(writer.channel(), 0);
  WriterProcess holder("Orvena Renderer", 0, "driver");
  ASSERT_EQ(holder.command("hold"), "ok holding");

  Tracecat once({"Orvena Renderer"});
  // While another process holds the lock, a one-shot drain exits 1 with a message instead of
  // hanging.
  EXPECT_EQ(once.wait(), 1);
  EXPECT_NE(once.errors().find("is held locked by another process; try again"), std::string::npos) << once.errors();

  // Following goes on while the channel is held, and a signal still ends it.
  holder.kill_now();
  Tracecat follow({"--follow", "Orvena Renderer"});
  ASSERT_TRUE(follow.wait_for_output("current module:")) << follow.output() << follow.errors();
  WriterProcess second_holder("Orvena Renderer", 0, "driver");
  ASSERT_EQ(second_holder.command("hold"), "ok holding");
  // The reply "ok 0" means the writer could not add its line while the second holder keeps the
  // channel.
  EXPECT_EQ(writer.command("line dropped", 10000), "ok 0");
  follow.signal(SIGTERM);
  // Even with the channel held, SIGTERM must end following with status 0 within ten seconds.
  EXPECT_EQ(follow.wait(std::chrono::seconds(10)), 0) << follow.errors();
}

}  // namespace
