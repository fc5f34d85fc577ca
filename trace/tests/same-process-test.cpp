// One process that writes a channel and also reads it (a tray program showing its own
// trace, a test draining what it wrote): the reader's opens and closes never take the
// writer's channel away, and neither side's close pulls a view or a handle from under
// the other, in any order and from threads at once. A binary of its own: dbg_init
// state is process-wide.
#include "trace/tests/trace-line-check.h"
#include "trace/tests/writer-process.h"
#include "trace/trace-reader.h"
#include "trace/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kModule = "Tray Showing Itself";

class SameProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    static int run = 0;
    const std::string ns = "trace-same-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    setenv("ORVENA_NS", ns.c_str(), 1);
  }
  void TearDown() override {
    dbg_end();
    for (int n = 0; n < kTraceChannels; ++n) map_close(n);
  }

  // Drains the channel; "<failed>" when map_get fails.
  static std::string drain(int channel) {
    std::vector<char> buffer(kTraceDrainBufferSize);
    DWORD capacity = kTraceDrainBufferSize;
    if (map_get(channel, buffer.data(), &capacity) < 0) return "<failed>";
    return std::string(buffer.data(), capacity);
  }

  // The channel listed under the module's name, or -1.
  static int listed_channel() {
    if (!dir_get()) return -1;
    for (int n = 0; n < kTraceChannels; ++n) {
      if (std::string(dir_name(n)) == kModule) return n;
    }
    return -1;
  }

  // Another process registering the same name gets the channel and can write into it
  // (the channel exists and its mutex was left free).
  static void expect_usable_from_outside(int channel, const std::string& text) {
    WriterProcess other(kModule, 0);
    EXPECT_EQ(other.channel(), channel);
    EXPECT_EQ(other.command("line " + text, 10000), "ok 1") << "the channel's mutex stayed taken";
  }
};

TEST_F(SameProcess, WriterAndReaderCloseInEitherOrderAndTheChannelLivesOn) {
  struct Order {
    const char* what;
    bool list_first;    // the reader finds the channel through dir_get, else by its number
    bool reader_first;  // map_close before dbg_end, else after
  } orders[] = {
      {"listed, reader closes first", true, true},
      {"listed, writer ends first", true, false},
      {"by number, reader closes first", false, true},
      {"by number, writer ends first", false, false},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    SetUp();  // a namespace of its own per row
    const int channel = dbg_init(kModule, 1);
    ASSERT_GE(channel, 0);
    EXPECT_TRUE(dbg_print("<158015>one\n"));
    if (order.list_first) {
      EXPECT_EQ(listed_channel(), channel) << "listing the channels closed the writer's";
    }
    EXPECT_NE(drain(channel).find("</>\t<158015>one\n"), std::string::npos);

    EXPECT_TRUE(dbg_print("two\n"));
    EXPECT_TRUE(map_clear(channel));
    EXPECT_TRUE(dbg_print("three\n"));
    std::string text = drain(channel);
    EXPECT_EQ(text.find("two"), std::string::npos) << text;
    EXPECT_NE(text.find("</>\tthree\n"), std::string::npos) << "the writer lost its timestamp mode: " << text;

    if (order.reader_first) {
      map_close(channel);
      EXPECT_TRUE(dbg_print("after the reader closed\n")) << "the reader's close took the writer's channel";
      EXPECT_EQ(listed_channel(), channel);
      expect_usable_from_outside(channel, "from outside");
      text = drain(channel);
      EXPECT_NE(text.find("</>\tafter the reader closed\n"), std::string::npos) << text;
      EXPECT_NE(text.find("\nfrom outside\n"), std::string::npos) << text;
      map_close(channel);
      dbg_end();
    } else {
      dbg_end();
      text = drain(channel);
      EXPECT_NE(text.find("<b>dbg_end()</b> called by module"), std::string::npos) << text;
      expect_usable_from_outside(channel, "from outside");
      EXPECT_NE(drain(channel).find("\nfrom outside\n"), std::string::npos);
      map_close(channel);
    }
    EXPECT_EQ(listed_channel(), -1) << "the channel outlived its last holder";
  }
}

// Threads of one process, each writing, listing, draining, clearing and closing the one
// channel, half of them ending the writer's use before the reader's, half after.
TEST_F(SameProcess, ThreadsWritingAndReadingOneChannelAtOnce) {
  const int channel = dbg_init(kModule, 0);
  ASSERT_GE(channel, 0);
  // Keeps the channel in existence whatever the threads close, so every line has one.
  WriterProcess keeper(kModule, 0);
  ASSERT_EQ(keeper.channel(), channel);
  constexpr int kThreads = 4;
  constexpr long kRounds = 50;
  std::atomic<long> torn = 0;
  std::atomic<long> failed_writes = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string tag = "T" + std::to_string(t);
      std::vector<char> buffer(kTraceDrainBufferSize);
      for (long round = 0; round < kRounds; ++round) {
        if (!dbg_print("%s", make_check_line(tag, round, 60).c_str())) ++failed_writes;
        if (round % 3 == 0) dir_get();
        DWORD capacity = kTraceDrainBufferSize;
        if (map_get(channel, buffer.data(), &capacity) >= 0) {
          const std::string text(buffer.data(), capacity);
          for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
            const std::string line = text.substr(start, nl - start);
            std::string line_tag;
            long seq = -1;
            if (line.rfind("T", 0) == 0 && !parse_check_line(line, line_tag, seq)) ++torn;
          }
        }
        if (round % 5 == 0) map_clear(channel);
        if ((round + t) % 2 == 0) {
          map_close(channel);
          dbg_end();
        } else {
          dbg_end();
          map_close(channel);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  // Every line found its channel: one thread's close never left another's line without one.
  EXPECT_EQ(failed_writes.load(), 0);

  EXPECT_TRUE(dbg_print("still writing\n"));
  expect_usable_from_outside(channel, "from outside");
  const std::string text = drain(channel);
  EXPECT_NE(text.find("still writing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("from outside\n"), std::string::npos) << text;
}

// A program that drains its own channel from a thread of its own, ends its writer's use
// (as a library's unload does) again and again, and exits: dbg_end and the exit run while
// that thread is still reading.
TEST_F(SameProcess, DbgEndAndExitWhileItsOwnReaderDrains) {
  for (int run = 0; run < 3; ++run) {
    WriterProcess writer(kModule, 1);
    ASSERT_GE(writer.channel(), 0);
    EXPECT_EQ(writer.command("drainer").rfind("ok ", 0), 0u);
    for (int i = 0; i < 30; ++i) {
      writer.send("lines 20 60 D");
      writer.send("end");
    }
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(writer.read_line(), "ok 20");
      EXPECT_EQ(writer.read_line(), "ok");
    }
    EXPECT_EQ(writer.finish(), 0) << "run " << run;
  }
}

}  // namespace
