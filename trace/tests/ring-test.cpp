// The ring operations on a plain section buffer: wrap, drain, capacity, bad content.
#include "trace/ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The drain buffer is one byte longer than the ring: room for a whole ring plus the terminator.
struct Ring {
  std::unique_ptr<TraceSection> section = std::make_unique<TraceSection>();
  std::vector<char> buffer = std::vector<char>(kTraceRingSize + 1);

  void put(const std::string& text) { ring_put(*section, text.data(), text.size()); }

  // Drains with the given capacity (default: a whole ring + 1).
  int get(std::string& out, DWORD capacity = kTraceRingSize + 1) {
    // capacity goes in as the buffer size and comes back as the delivered length; on success the
    // result is the write position for a wrapped ring and 0 otherwise.
    const int result = ring_get(*section, buffer.data(), &capacity);
    out = result < 0 ? std::string() : std::string(buffer.data(), capacity);
    if (result >= 0) {
      // Reading buffer[capacity] checks the terminator that ring_get places after the text, which
      // is why capacity must exceed the text by one.
      EXPECT_EQ(buffer[capacity], '\0') << "delivered text is not terminated";
    }
    return result;
  }

  // A drained ring is all zero bytes with position 0.
  bool is_empty() const {
    for (char c : section->ring) {
      if (c != 0) return false;
    }
    return section->write_position == 0;
  }

  // Fills the ring with numbered lines of the given length until it has wrapped;
  // returns the lines written, oldest first.
  std::vector<std::string> fill_until_wrapped(std::size_t line_length) {
    std::vector<std::string> lines;
    std::size_t written = 0;
    // Writing a whole ring plus three lines guarantees at least one wrap; each line is its number
    // padded with dots to exactly line_length bytes.
    while (written < kTraceRingSize + 3 * line_length) {
      std::string line = std::to_string(lines.size());
      line.resize(line_length - 1, '.');
      line += '\n';
      put(line);
      lines.push_back(line);
      written += line.size();
    }
    return lines;
  }
};

TEST(Ring, LineEndingAtTheRingEndSetsPositionZero) {
  Ring r;
  // Exactly kTraceRingSize bytes, so the newline lands on the last byte and the position becomes
  // 0, not kTraceRingSize.
  r.put(std::string(kTraceRingSize - 4, 'a') + "end\n");
  EXPECT_EQ(r.section->write_position, 0u);
  r.put("next\n");
  EXPECT_EQ(r.section->write_position, 5u);
  EXPECT_EQ(std::string(r.section->ring, 5), "next\n");
}

TEST(Ring, DrainBeforeWrapDeliversExactlyTheBytesWritten) {
  Ring r;
  r.put("<158015>first\n");
  r.put("second\n");
  std::string out;
  EXPECT_EQ(r.get(out), 0);
  EXPECT_EQ(out, "<158015>first\nsecond\n");
  EXPECT_TRUE(r.is_empty());
  EXPECT_EQ(r.get(out), 0);
  EXPECT_EQ(out, "");
}

TEST(Ring, WrappedLineIsSplitAndReturnedWhole) {
  Ring r;
  // kTraceRingSize - 10 bytes plus the newline leaves 9 bytes before the end.
  r.put(std::string(kTraceRingSize - 10, 'x') + "\n");  // 9 bytes left
  r.put("split line across the end\n");
  const std::size_t w = r.section->write_position;
  // The 26-byte line puts 9 bytes at the end and 17 at the start, so the position is 17.
  EXPECT_EQ(w, 26u - 9u);
  EXPECT_EQ(std::string(r.section->ring, w), "e across the end\n");
  EXPECT_EQ(std::string(r.section->ring + kTraceRingSize - 9, 9), "split lin");
  std::string out;
  // The drain rejoins the tail and head pieces into one line.
  EXPECT_EQ(r.get(out), static_cast<int>(w));
  EXPECT_EQ(out, "split line across the end\n");
  EXPECT_TRUE(r.is_empty());
}

TEST(Ring, WrappedRingStartsAtTheFirstCompleteLineAfterThePosition) {
  // Several lengths put the wrap at different offsets inside a line.
  for (std::size_t line_length : {80u, 97u, 1151u}) {
    Ring r;
    const auto lines = r.fill_until_wrapped(line_length);
    const std::size_t w = r.section->write_position;
    std::string out;
    ASSERT_EQ(r.get(out), static_cast<int>(w)) << line_length;
    // Whole lines only, the newest last, and no line missing between them.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.size() % line_length, 0u) << "a partial line was delivered";
    const std::size_t count = out.size() / line_length;
    // At most about one line is lost besides the partly overwritten one.
    EXPECT_GE(count * line_length + line_length, kTraceRingSize - line_length);
    std::string expected;
    for (std::size_t i = lines.size() - count; i < lines.size(); ++i) expected += lines[i];
    EXPECT_EQ(out, expected) << line_length;
  }
}

TEST(Ring, WrappedWithPositionZeroGivesResultZero) {
  Ring r;
  r.put("abc\n");
  // 4 + (kTraceRingSize - 5) + 1 bytes fill the ring exactly, so it has wrapped with position 0.
  r.put(std::string(kTraceRingSize - 4 - 1, 'z') + "\n");  // fills the ring exactly
  ASSERT_EQ(r.section->write_position, 0u);
  std::string out;
  EXPECT_EQ(r.get(out), 0);
  // The first line after the position counts as overwritten, as always after a wrap.
  EXPECT_EQ(out, std::string(kTraceRingSize - 5, 'z') + "\n");
  EXPECT_TRUE(r.is_empty());
}

TEST(Ring, WrappedRingWithoutNewlineFailsAndKeepsItsContent) {
  Ring r;
  // Together with the next put, the ring holds no newline at all.
  r.put(std::string(kTraceRingSize + 100, 'q'));  // longer than the ring: cut to it
  r.put(std::string(500, 'q'));
  const auto before = std::string(r.section->ring, kTraceRingSize);
  const auto position = r.section->write_position;
  std::string out;
  DWORD capacity = kTraceRingSize + 1;
  // Without a newline there is no line start to begin from, so the drain fails with capacity 0 and
  // changes neither the ring nor the position.
  EXPECT_EQ(ring_get(*r.section, r.buffer.data(), &capacity), -1);
  EXPECT_EQ(capacity, 0u);
  EXPECT_EQ(std::string(r.section->ring, kTraceRingSize), before);
  EXPECT_EQ(r.section->write_position, position);
}

TEST(Ring, CapacityMustHoldTheAvailableTextPlusOne) {
  struct Case {
    bool wrapped;
    DWORD capacity_beyond_available;
    int expected;
  } cases[] = {{false, 1, 0}, {false, 0, -1}, {true, 1, 1}, {true, 0, -1}};
  for (const Case& c : cases) {
    Ring r;
    if (c.wrapped) {
      r.fill_until_wrapped(100);
    } else {
      r.put("one line\ntwo lines\n");
    }
    const DWORD position = r.section->write_position;
    // A wrapped ring needs capacity for the whole ring, even though it delivers less.
    const DWORD available = c.wrapped ? kTraceRingSize : position;
    const auto before = std::string(r.section->ring, kTraceRingSize);
    std::string out;
    const int result = r.get(out, available + c.capacity_beyond_available);
    if (c.expected < 0) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(std::string(r.section->ring, kTraceRingSize), before) << "a failed drain changed the ring";
    } else {
      EXPECT_EQ(result, c.wrapped ? static_cast<int>(position) : 0);
      EXPECT_TRUE(r.is_empty());
    }
  }
}

TEST(Ring, CorruptContentIsSurvived) {
  // An out-of-range position empties the ring: the reader gets nothing, the writer
  // starts again at 0.
  for (std::uint32_t position : {204764u, 204800u, 0xFFFFFFFFu}) {
    Ring r;
    // Non-zero filler makes the emptying visible through is_empty.
    std::memset(r.section->ring, 'j', kTraceRingSize);
    r.section->write_position = position;
    std::string out;
    EXPECT_EQ(r.get(out), 0) << position;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(r.is_empty());

    std::memset(r.section->ring, 'j', kTraceRingSize);
    r.section->write_position = position;
    r.put("fresh\n");
    // The writer restarts at 0, so the 6 bytes of "fresh\n" end at 6.
    EXPECT_EQ(r.section->write_position, 6u);
    EXPECT_EQ(r.get(out), 0);
    EXPECT_EQ(out, "fresh\n");
  }
  // Position at the last byte: the wrap test looks at the byte at 0.
  Ring r;
  // The position is left at the last byte, and byte 0 is non-zero, so the ring reads as wrapped.
  r.put(std::string(kTraceRingSize - 1, 'k'));
  // A newline at index 10 makes 11 the first line start, so delivery runs from 11 up to the
  // position.
  r.section->ring[10] = '\n';
  std::string out;
  EXPECT_EQ(r.get(out), static_cast<int>(kTraceRingSize - 1));
  EXPECT_EQ(out, std::string(kTraceRingSize - 1 - 11, 'k'));
}

TEST(Ring, ModuleNameKeepsThirtyTwoCharactersWithoutTerminator) {
  Ring r;
  // One extra byte for the terminator that ring_read_name adds.
  char name[kTraceNameSize + 1];
  ring_write_name(*r.section, "0123456789abcdef0123456789ABCDEF-and-more");
  EXPECT_EQ(std::string(r.section->module_name, kTraceNameSize), "0123456789abcdef0123456789ABCDEF");
  ring_read_name(*r.section, name);
  EXPECT_EQ(std::string(name), "0123456789abcdef0123456789ABCDEF");
  ring_write_name(*r.section, "KPX");
  // A shorter name is zero-padded over the rest of the field, so nothing of the longer name
  // remains.
  EXPECT_EQ(std::string(r.section->module_name, kTraceNameSize), std::string("KPX") + std::string(29, '\0'));
}

}  // namespace
