// The channel across real processes: trace-writer helpers write, this process reads
// with the reader side, each test in its own ORVENA_NS.
#include "trace/tests/trace-line-check.h"
#include "trace/tests/writer-process.h"
#include "trace/trace-reader.h"

#include "platform/base/win32-errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class Channel : public ::testing::Test {
 protected:
  // Each test gets its own ORVENA_NS, built from the pid and a counter of SetUp calls, so tests in
  // this run and in concurrent runs never open the same channel objects.
  void SetUp() override {
    static int run = 0;
    const std::string ns = "trace-test-" + std::to_string(getpid()) + "-" + std::to_string(++run);
    setenv("ORVENA_NS", ns.c_str(), 1);
  }
  void TearDown() override {
    // Closes this process's reader handles on every channel, so no view or handle carries over
    // into the next test.
    for (int n = 0; n < kTraceChannels; ++n) map_close(n);
  }

  // Drains a channel; the result goes to *result, the text is returned.
  std::string drain(int channel, int* result = nullptr, DWORD capacity = kTraceDrainBufferSize) {
    // The buffer always has kTraceDrainBufferSize bytes, while capacity is what map_get is told;
    // this lets a test offer less room than the buffer has.
    std::vector<char> buffer(kTraceDrainBufferSize);
    const int r = map_get(channel, buffer.data(), &capacity);
    if (result != nullptr) *result = r;
    // A failure counts as a test error only when no result pointer was given; a caller that asks
    // for the result checks it itself.
    EXPECT_TRUE(result != nullptr || r >= 0) << "map_get(" << channel << ") failed";
    // On success capacity holds the delivered length, so the string is built from that length
    // rather than from the terminator.
    return r < 0 ? std::string() : std::string(buffer.data(), capacity);
  }

  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on '\n' and keeps a final piece that has no newline; empty text gives no lines.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  }

  static bool is_registration_line(const std::string& line) {
    // rfind(prefix, 0) == 0 is a prefix test: it matches only at position 0.
    return line.rfind("<b>dbg_init()</b>", 0) == 0 || line.rfind("<b>current module:</b>", 0) == 0;
  }
};

TEST_F(Channel, TwoWritersOfOneNameShareItsChannelWithoutMixingLines) {
  WriterProcess a("Printer Manager", 0);
  WriterProcess b("Printer Manager", 0);
  ASSERT_GE(a.channel(), 0);
  // Both processes register the same name, so the second one must find the first one's channel
  // instead of taking a new one.
  EXPECT_EQ(a.channel(), b.channel());
  a.send("lines 400 80 A");
  b.send("lines 400 80 B");
  EXPECT_EQ(a.read_line(), "ok 400");
  EXPECT_EQ(b.read_line(), "ok 400");

  std::map<std::string, long> next_seq{{"A", 0}, {"B", 0}};
  int registrations = 0;
  for (const std::string& line : lines_of(drain(a.channel()))) {
    if (is_registration_line(line)) {
      ++registrations;
      continue;
    }
    std::string tag;
    long seq = -1;
    // Every other line must parse and be exactly 79 bytes long; any other length means two
    // writers' lines ran into each other.
    ASSERT_TRUE(parse_check_line(line, tag, seq) && line.size() == 79) << "torn line: " << line;
    EXPECT_EQ(seq, next_seq[tag]++) << "lines of " << tag << " out of order";
  }
  // Each writer's dbg_init writes two registration lines (see the timestamps test), so two writers
  // give 4.
  EXPECT_EQ(registrations, 4);
  EXPECT_EQ(next_seq["A"], 400);
  EXPECT_EQ(next_seq["B"], 400);
  ASSERT_TRUE(dir_get());
  EXPECT_STREQ(dir_name(a.channel()), "Printer Manager");
}

// Threads of one process write at once, also while reopening a channel closed by
// dbg_end: every line arrives whole, each thread's lines in order.
TEST_F(Channel, ThreadsOfOneWriterNeverMixTheirLines) {
  WriterProcess writer("Orvena Monitor", 1, "driver");
  ASSERT_GE(writer.channel(), 0);
  drain(writer.channel());
  // The first pass runs after a clear; the second runs after dbg_end, so the four threads also
  // race through the lazy reopen in use_open_side.
  for (const char* before : {"clear", "end"}) {
    SCOPED_TRACE(before);
    ASSERT_NE(writer.command(before), "");
    EXPECT_EQ(writer.command("threads 4 300 100"), "ok 1200");
    std::map<std::string, long> next_seq;
    for (const std::string& line : lines_of(drain(writer.channel()))) {
      // Timestamped while registered; after dbg_end the reopened record has no mode.
      const bool stamped = line.rfind("<000080>", 0) == 0 && line.find("</>\t") == 23;
      const std::string text = stamped ? line.substr(27) : line;
      if (text.rfind("<b>dbg_end()</b>", 0) == 0) continue;
      std::string tag;
      long seq = -1;
      ASSERT_TRUE(parse_check_line(text, tag, seq) && text.size() == 99) << "torn line: " << line;
      EXPECT_EQ(seq, next_seq[tag]++);
    }
    // Four tags, each with all 300 lines in order: 4 × 300 = 1200, which matches the "ok 1200"
    // answer.
    EXPECT_EQ(next_seq.size(), 4u);
    for (const auto& [tag, count] : next_seq) EXPECT_EQ(count, 300) << tag;
  }
}

// A writer killed while holding the channel mutex: whoever takes it next gets it
// (abandoned) and the channel goes on, in either order.
TEST_F(Channel, WriterKilledHoldingTheMutexDoesNotStopTheOthers) {
  for (const bool reader_first : {true, false}) {
    SCOPED_TRACE(reader_first ? "reader takes the abandoned mutex" : "writer takes the abandoned mutex");
    WriterProcess victim("Orvena Monitor", 0);
    ASSERT_GE(victim.channel(), 0);
    EXPECT_EQ(victim.command("line before"), "ok 1");
    EXPECT_NE(drain(victim.channel()).find("before\n"), std::string::npos);  // keeps the channel open here
    ASSERT_EQ(victim.command("hold"), "ok holding");
    victim.kill_now();

    if (reader_first) {
      int result = -2;
      // The reader takes the abandoned mutex first; map_lock accepts WAIT_ABANDONED, and the ring,
      // drained above, comes back empty with result 0.
      EXPECT_EQ(drain(victim.channel(), &result), "");
      EXPECT_EQ(result, 0);
    }
    WriterProcess next("Orvena Monitor", 0);
    EXPECT_EQ(next.channel(), victim.channel());
    EXPECT_EQ(next.command("line after"), "ok 1");
    const std::string text = drain(victim.channel());
    // The leading '\n' checks that "after" starts a line of its own, after the new writer's
    // registration lines.
    EXPECT_NE(text.find("\nafter\n"), std::string::npos) << text;
    // Releases this process's reader handles before the next round starts.
    map_close(victim.channel());
  }
}

// The file under /dev/shm behind a channel's section ("MAP") or mutex ("MTX").
std::string channel_object_file(const char* kind, int channel) {
  char name[32];
  // The file name is the namespace followed by the object name with '.' for '\\'; for example,
  // channel 3's section gives "<ns>.Global._MAP_03".
  std::snprintf(name, sizeof name, ".Global._%s_%02d", kind, channel);
  return std::string("/dev/shm/") + std::getenv("ORVENA_NS") + name;
}

TEST_F(Channel, ASectionCutShortByAnotherUserIsSetBackAndItsRingTreatedAsCorrupt) {
  WriterProcess writer("Orvena Spooler", 0);
  ASSERT_GE(writer.channel(), 0);
  EXPECT_EQ(writer.command("line before"), "ok 1");
  const std::string section = channel_object_file("MAP", writer.channel());
  // Cuts the section's file to 4096 bytes while the writer still has the whole layout mapped.
  ASSERT_EQ(truncate(section.c_str(), 4096), 0) << section;
  // The writer's next line would fault on the pages cut away.
  EXPECT_EQ(writer.command("line after", 10000), "ok 1");
  std::string text = drain(writer.channel());
  // The writer's map_lock found the section too small, set it back and cleared the ring, so
  // "before" is gone and only "after" remains.
  EXPECT_EQ(text.find("before"), std::string::npos) << text;
  EXPECT_NE(text.find("after\n"), std::string::npos) << text;

  // Cut to nothing, header page included: readers listing the channels and closing
  // theirs, and the writer, go on (the channel has lost its identity for new openers).
  ASSERT_EQ(truncate(section.c_str(), 0), 0);
  EXPECT_TRUE(dir_get());
  EXPECT_EQ(writer.command("line again", 10000), "ok 1");
}

TEST_F(Channel, ALockedChannelDropsAndCountsLinesInsteadOfHoldingUpTheWriter) {
  struct Case {
    const char* what;
    bool corrupt_mutex;  // else another process holds it
  } cases[] = {{"another process holds the mutex", false}, {"four bytes written into the mutex", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own namespace, so the second case starts with a new channel and not the
    // one the first case left locked.
    const std::string ns = "trace-test-" + std::to_string(getpid()) + "-locked-" + std::to_string(c.corrupt_mutex);
    setenv("ORVENA_NS", ns.c_str(), 1);
    WriterProcess writer("Orvena Spooler", 0);
    ASSERT_GE(writer.channel(), 0);
    std::unique_ptr<WriterProcess> holder;
    if (c.corrupt_mutex) {
      // The mutex's lock word (the start of the segment's body) now names an owner
      // that never unlocks: process 1.
      const std::string mutex = channel_object_file("MTX", writer.channel());
      const int fd = open(mutex.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0) << mutex;
      const unsigned char owner[4] = {1, 0, 0, 0};
      EXPECT_EQ(pwrite(fd, owner, sizeof owner, 4096 - 1024), 4);
      close(fd);
    } else {
      holder = std::make_unique<WriterProcess>("Orvena Spooler", 0);
      ASSERT_EQ(holder->command("hold"), "ok holding");
    }
    // Each answer within a few seconds: the lines are dropped, not waited for.
    EXPECT_EQ(writer.command("lines 50 40 X", 10000), "ok 0");
    EXPECT_EQ(writer.command("line dropped too", 10000), "ok 0");

    if (holder) {
      // tracecat and other readers give up the drain instead of waiting.
      std::vector<char> buffer(kTraceDrainBufferSize);
      DWORD capacity = kTraceDrainBufferSize;
      // The reader's bounded wait times out as well, and map_get reports WAIT_TIMEOUT as the last
      // error.
      EXPECT_EQ(map_get(writer.channel(), buffer.data(), &capacity), -1);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
      // The next drain opens the reader side again, and store_channel clears stalled in the
      // process.
      map_close(writer.channel());

      holder->kill_now();  // the mutex is abandoned and taken over
      EXPECT_EQ(writer.command("line after"), "ok 1");
      const std::string text = drain(writer.channel());
      // 51 is the 50 dropped lines plus "dropped too". They are counted while the channel is
      // locked and written as one note ahead of "after".
      EXPECT_NE(text.find("<FF0000>51 trace lines dropped: the channel was locked\n"), std::string::npos) << text;
      EXPECT_NE(text.find("after\n"), std::string::npos) << text;
    }
  }
}

TEST_F(Channel, EleventhModuleGetsNoChannelWhileTheTenGoOn) {
  std::vector<std::unique_ptr<WriterProcess>> writers;
  std::vector<bool> taken(kTraceChannels, false);
  for (int i = 0; i < kTraceChannels; ++i) {
    writers.push_back(std::make_unique<WriterProcess>("module " + std::to_string(i), 1));
    const int channel = writers.back()->channel();
    // Ten different names must take ten different channels in 0..9.
    ASSERT_TRUE(channel >= 0 && channel < kTraceChannels && !taken[channel]) << "module " << i << ": " << channel;
    taken[channel] = true;
  }
  WriterProcess eleventh("module 10", 1);
  // With all ten channels taken the eleventh module gets -1, and its lines are lost ("ok 0") while
  // the others keep writing.
  EXPECT_EQ(eleventh.channel(), -1);
  EXPECT_EQ(eleventh.command("line lost"), "ok 0");

  for (int i = 0; i < kTraceChannels; ++i) {
    EXPECT_EQ(writers[i]->command("line still here " + std::to_string(i)), "ok 1");
  }
  ASSERT_TRUE(dir_get());
  for (int i = 0; i < kTraceChannels; ++i) {
    const int channel = writers[i]->channel();
    EXPECT_EQ(dir_name(channel), "module " + std::to_string(i));
    const std::string text = drain(channel);
    // The tab in front of the text ends the mode-1 timestamp prefix.
    EXPECT_NE(text.find("\tstill here " + std::to_string(i) + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos);
  }
}

TEST_F(Channel, DrainNeedsRoomForTheAvailableTextAndItsTerminator) {
  WriterProcess writer("KPX", 0, "network");
  ASSERT_GE(writer.channel(), 0);
  EXPECT_EQ(writer.command("clear"), "ok");
  EXPECT_EQ(writer.command("line hello"), "ok 1");
  int result = -2;
  // "hello\n" is 6 bytes. A capacity of 6 leaves no room for the terminator, so the call returns
  // -1 and the ring keeps its text; a capacity of 7 succeeds.
  EXPECT_EQ(drain(writer.channel(), &result, 6), "");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(drain(writer.channel(), &result, 7), "hello\n");
  EXPECT_EQ(result, 0);

  // Wrapped: all of the ring counts as available, and only whole lines come back.
  EXPECT_EQ(writer.command("lines 3000 100 W"), "ok 3000");
  // Once the ring has wrapped the whole ring counts as available, and the test expects one byte
  // less than kTraceDrainBufferSize to be too little room.
  EXPECT_EQ(drain(writer.channel(), &result, kTraceDrainBufferSize - 1), "");
  EXPECT_EQ(result, -1);
  const std::string text = drain(writer.channel(), &result, kTraceDrainBufferSize);
  // A positive result is the write position, which is returned only when the ring has wrapped.
  EXPECT_GT(result, 0) << "the ring should have wrapped";
  const auto lines = lines_of(text);
  ASSERT_GT(lines.size(), 2000u);
  // Only the newest whole lines survive, so the first one must carry sequence 3000 minus the
  // number of lines delivered.
  long expected = 3000 - static_cast<long>(lines.size());
  for (const std::string& line : lines) {
    std::string tag;
    long seq = -1;
    ASSERT_TRUE(parse_check_line(line, tag, seq) && line.size() == 99) << "partial line: " << line;
    EXPECT_EQ(seq, expected++);
  }
  // The drain emptied the ring, so a second one gives empty text and result 0.
  EXPECT_EQ(drain(writer.channel(), &result), "");
  EXPECT_EQ(result, 0);
}

// The milliseconds of a "<000080>%-15.2f</>\t" prefix followed by `text`, or -1.
double stamped_milliseconds(const std::string& line, const std::string& text) {
  const std::string head = "<000080>";
  const std::string tail = "</>\t" + text;
  // The length must be exactly 8 + 15 + the tail, and the head and tail must sit at both ends.
  if (line.size() != head.size() + 15 + tail.size() || line.rfind(head, 0) != 0 ||
      line.compare(head.size() + 15, std::string::npos, tail) != 0) {
    return -1;
  }
  const std::string field = line.substr(head.size(), 15);
  double value = -1;
  int used = 0;
  // The field is %-15.2f: exactly two digits after the point, then spaces to the field's end. For
  // "312.50" followed by padding, '.' is at 3 and the first space at 6 = 3 + 3.
  if (std::sscanf(field.c_str(), "%lf%n", &value, &used) != 1 || field.find('.') + 3 != field.find_first_of(' ', 1) ||
      field.find_first_not_of(' ', static_cast<std::size_t>(used)) != std::string::npos) {
    return -1;
  }
  return value;
}

TEST_F(Channel, TimestampsFollowTheModeAfterTheTwoRegistrationLines) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    WriterProcess writer("Orvena Renderer", mode, "driver");
    ASSERT_GE(writer.channel(), 0);
    for (const char* command : {"line a", "sleep 300", "line b", "line c"}) {
      ASSERT_NE(writer.command(command), "");
    }
    const auto lines = lines_of(drain(writer.channel()));
    // Two registration lines, then a, b and c; the sleep command writes no line.
    ASSERT_EQ(lines.size(), 5u);
    char pid[16];
    std::snprintf(pid, sizeof pid, "%#x", static_cast<unsigned>(writer.pid()));
    EXPECT_EQ(lines[0], std::string("<b>dbg_init()</b> called by module \"") + TRACE_WRITER_PATH + "\", pid " + pid +
                            ", version \"" ORVENA_FILE_VERSION "\"");
    EXPECT_EQ(lines[1], std::string("<b>current module:</b> \"") + TRACE_WRITER_PATH +
                            "\", version: \"" ORVENA_FILE_VERSION "\", g_shidx: " + std::to_string(writer.channel()));
    double ms[3];
    for (int i = 0; i < 3; ++i) {
      ms[i] = stamped_milliseconds(lines[2 + i], std::string(1, static_cast<char>('a' + i)));
      ASSERT_GE(ms[i], 0) << "not a timestamped line: " << lines[2 + i];
    }
    if (mode == 1) {
      EXPECT_GE(ms[1], 300.0);
      // Mode 1 counts from the previous stamped line, so c, written right after b, shows less than
      // b's 300 ms or more.
      EXPECT_LT(ms[2], ms[1]) << "mode 1 counts from the previous line";
    } else {
      EXPECT_GE(ms[1], ms[0] + 300.0);
      // Mode 2 counts from dbg_init, so the values can only grow from line to line.
      EXPECT_GE(ms[2], ms[1]) << "mode 2 counts from dbg_init";
    }
    map_close(writer.channel());
  }
}

// The expected dump rendering: printable ASCII 0x20..0x7E as it is, and every other byte as "<xx>"
// in lower-case hex.
std::string rendered(int from, int to) {
  std::string out;
  char hex[8];
  for (int i = from; i < to; ++i) {
    if (i >= 0x20 && i <= 0x7E) {
      out += static_cast<char>(i);
    } else {
      std::snprintf(hex, sizeof hex, "<%02x>", i);
      out += hex;
    }
  }
  return out;
}

TEST_F(Channel, DumpShowsUpTo140BytesWholeAndLongerBuffersHeadAndTail) {
  WriterProcess writer("Orvena Monitor", 0);
  ASSERT_GE(writer.channel(), 0);
  drain(writer.channel());
  std::string unprintable;  // the longest rendering: 140 bytes of four characters and " ... "
  for (int i = 0; i < 80; ++i) unprintable += "<80>";
  unprintable += " ... ";
  for (int i = 0; i < 60; ++i) unprintable += "<80>";
  // 565 = 140 × 4 + 5: of the 5000 bytes of value 128, 80 are shown before " ... " and 60 after
  // it.
  ASSERT_EQ(unprintable.size(), 565u);
  // Up to 140 bytes are shown whole. Longer buffers show bytes 0..79, then " ... ", then their
  // last 60 bytes: 81..140 for 141 bytes and 196..255 for 256 bytes.
  struct Row {
    const char* command;
    std::string expected;
  } rows[] = {
      {"dump 0 empty", "empty \n"},
      {"dump 100 buf", "buf " + rendered(0, 100) + "\n"},
      {"dump 140 buf", "buf " + rendered(0, 140) + "\n"},
      {"dump 141 buf", "buf " + rendered(0, 80) + " ... " + rendered(81, 141) + "\n"},
      {"dump 256 buf", "buf " + rendered(0, 80) + " ... " + rendered(196, 256) + "\n"},
      {"dump 5000 max 128", "max " + unprintable + "\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(writer.command(row.command), "ok");
    EXPECT_EQ(drain(writer.channel()), row.expected) << row.command;
  }
}

TEST_F(Channel, ErrorLinesCarryCodeAndSystemMessageInTheModuleStyle) {
  const std::string long_message =
      "A connection attempt failed because the connected party did not properly respond after a period of "
      "time, or established connection failed because connected host has failed to respond.";
  // The style sets the format: driver lines put a tab after the colour, network messages are cut
  // to 160 characters, and code 12345 is followed only by a space.
  struct Row {
    const char* style;
    const char* command;
    std::string expected;
  } rows[] = {
      {"program", "lasterror CreateEvent_ack 5", "<FF0000>Error in CreateEvent_ack(): 5 Access is denied.\n"},
      {"program", "error OpenPrinter_RFID 12345", "<FF0000>Error in OpenPrinter_RFID(): 12345 \n"},
      {"driver", "error AddPrinter 1801", "<FF0000>\tError in AddPrinter(): 1801 The printer name is invalid.\n"},
      {"network", "error connect 10060", "<FF0000>Error in connect(): 10060 " + long_message.substr(0, 160) + "\n"},
  };
  for (const Row& row : rows) {
    WriterProcess writer("Orvena Installer", 0, row.style);
    ASSERT_GE(writer.channel(), 0);
    drain(writer.channel());
    EXPECT_EQ(writer.command(row.command), "ok");
    EXPECT_EQ(drain(writer.channel()), row.expected) << row.command;
    // Tracing never changes the caller's last error, so an error line can follow a line.
    EXPECT_EQ(writer.command("keeperror 1168"), "ok 1168");
    map_close(writer.channel());
  }
}

TEST_F(Channel, LongLinesAreCutAtTheModuleLimitAndKeepTheirNewline) {
  struct Row {
    const char* style;
    int length;
    std::size_t stored;
  } rows[] = {{"program", 1150, 1151}, {"program", 5000, 1151}, {"network", 5000, 5001}, {"network", 9000, 8319}};
  for (const Row& row : rows) {
    WriterProcess writer("KPX", 0, row.style);
    drain(writer.channel());
    EXPECT_EQ(writer.command("long " + std::to_string(row.length)), "ok 1");
    const std::string text = drain(writer.channel());
    EXPECT_EQ(text.size(), row.stored) << row.style << " " << row.length;
    EXPECT_EQ(text.back(), '\n');
    map_close(writer.channel());
  }
}

TEST_F(Channel, NamesMatchOnTheirFirst32Characters) {
  WriterProcess a("0123456789abcdef0123456789ABCDEF-one", 0);
  WriterProcess b("0123456789abcdef0123456789ABCDEF-two", 0);
  WriterProcess c("0123456789abcdef0123456789ABCDE", 0);
  ASSERT_GE(a.channel(), 0);
  // Names equal in their first 32 characters share one channel, and the listed name is exactly
  // those 32 characters.
  EXPECT_EQ(b.channel(), a.channel());
  // c is the same text cut to 31 characters, so it differs and gets a channel of its own.
  EXPECT_NE(c.channel(), a.channel());
  ASSERT_TRUE(dir_get());
  EXPECT_STREQ(dir_name(a.channel()), "0123456789abcdef0123456789ABCDEF");
}

TEST_F(Channel, LinesAfterDbgEndReopenTheChannelWhileItExists) {
  WriterProcess writer("Orvena Renderer", 0, "driver");
  ASSERT_GE(writer.channel(), 0);
  drain(writer.channel());
  EXPECT_EQ(writer.command("end"), "ok");
  // The writer side was closed by dbg_end and is opened again for this line; the reader's drain
  // above still holds the channel's objects.
  EXPECT_EQ(writer.command("line again"), "ok 1");
  const auto lines = lines_of(drain(writer.channel()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string("<b>dbg_end()</b> called by module \"") + TRACE_WRITER_PATH + "\"");
  EXPECT_EQ(lines[1], "again");
}

TEST_F(Channel, AbsentChannelsFailCleanly) {
  ASSERT_TRUE(dir_get());
  for (int n = 0; n < kTraceChannels; ++n) EXPECT_STREQ(dir_name(n), "");
  int result = 0;
  // Channel 3 was never created in this namespace, so opening its section fails and both map_get
  // and map_clear fail.
  drain(3, &result);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(map_clear(3));
  // 10 lies outside 0..9, so trace_channel_valid rejects it with ERROR_INVALID_PARAMETER before
  // anything is opened.
  drain(10, &result);
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(dir_name(-1), "");
}

}  // namespace
