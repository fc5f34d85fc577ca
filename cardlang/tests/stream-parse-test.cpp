// Tests of the incremental stream parser: any cut of a stream gives the same
// commands and block data, and a damaged stream is reported and left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlang/command-encode.h"
#include "cardlang/tests/stream-recorder.h"

namespace orvena::cardlang {
namespace {

using namespace std::string_literals;
using testing::StreamRecorder;

// Feeds a sample card job to StreamParser in equal pieces of many sizes and at every split point,
// and checks through StreamRecorder that the reported events never depend on where the stream was
// cut. It also checks that a damaged stream gives one error event, after which the parser reads
// the next command, and that an unending header is given up at its limit. parse_in_pieces is the
// shared path: it feeds each piece in turn and expects the parser to end idle, with no command or
// block half read.
std::string panel_bytes(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed) & 0xFF);
  return data;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A small card job as the driver writes it, with ESC and CR inside the panel data.
std::string sample_job() {
  // The job mixes plain commands, a block whose data holds ESC, CR and a whole St command, an
  // empty block, and a parameter containing %, ^ and ?. The parser must therefore take block data
  // by its length and not by scanning for delimiters.
  std::string job = command_text("pSTF", {1}) + command_text("pSCc", {0, "07", 13}) + command_text("pSCIO", {9, 0}) +
                    command_text("mCM", {1, 2}) + command_text("mCM", {2, 5});
  // 700 pattern bytes plus 6 control bytes give the len=706 checked at event index 5.
  std::string yellow = panel_bytes(700, 3) + "\x1b\r\x1bSt\r";
  append_data_block(job, "bGc", {0, 0, 0, 0, 1004, 640}, bytes_of(yellow));
  job += command_text("Prp", {0, 0});
  append_data_block(job, "bGm", {0, 0, 0, 0, 1004, 640, 0}, {});
  job += command_text("Prp", {0, 3}) + command_text("eMb", {1, "%B123^X?"}) + command_text("eMw", {0});
  job += command_text("mCM", {5, 2}) + command_text("mCM", {2, 7});
  return job;
}

std::vector<std::string> parse_in_pieces(const std::string& stream, std::size_t piece) {
  StreamParser parser;
  StreamRecorder recorder;
  // When the piece size does not divide the stream, the last piece is shorter. One-byte pieces cut
  // every token and each byte of the 4-byte length.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    parser.feed(std::string_view(stream).substr(at, piece), recorder);
  }
  EXPECT_TRUE(parser.idle()) << "piece " << piece;
  return recorder.events;
}

TEST(StreamParse, AnyCutGivesTheSameEvents) {
  const std::string job = sample_job();
  const std::vector<std::string> whole = parse_in_pieces(job, job.size());
  // Indices 5 to 7 and 9 to 11 are the two blocks, each as a command, its data and its end; the
  // other eleven events are plain commands.
  ASSERT_EQ(whole.size(), 17u);
  EXPECT_EQ(whole[1], "cmd pSCc 0 07 13");
  EXPECT_EQ(whole[5], "cmd bGc 0 0 0 0 1004 640 len=706");
  EXPECT_EQ(whole[6], "data " + panel_bytes(700, 3) + "\x1b\r\x1bSt\r");
  EXPECT_EQ(whole[7], "end ok");
  EXPECT_EQ(whole[9], "cmd bGm 0 0 0 0 1004 640 0 len=0");
  // An empty block still gives its data line, which stays "data " because nothing is appended to
  // it.
  EXPECT_EQ(whole[10], "data ");
  EXPECT_EQ(whole[13], "cmd eMb 1 %B123^X?");
  for (std::size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 11u, 64u, 700u, 4096u}) {
    EXPECT_EQ(parse_in_pieces(job, piece), whole) << "piece " << piece;
  }
}

// Splitting the stream into two feeds at every point, from one byte in to one byte short of the
// end, makes each boundary in the headers, lengths, data and trailers a cut exactly once.
TEST(StreamParse, EverySplitPointOfTheSampleJob) {
  const std::string job = sample_job();
  const std::vector<std::string> whole = parse_in_pieces(job, job.size());
  for (std::size_t cut = 1; cut < job.size(); ++cut) {
    StreamParser parser;
    StreamRecorder recorder;
    parser.feed(std::string_view(job).substr(0, cut), recorder);
    parser.feed(std::string_view(job).substr(cut), recorder);
    ASSERT_EQ(recorder.events, whole) << "cut at " << cut;
  }
}

// Each damaged stream is fed whole and in pieces of 1 and 3 bytes, and the events must match in
// every case, so a fault is reported once however it arrives.
TEST(StreamParse, DamageIsReportedOnceAndTheNextCommandRead) {
  struct Case {
    std::string stream;
    std::vector<std::string> events;
  };
  const std::string fault_not_escape = "error " + std::to_string(static_cast<int>(SyntaxFault::not_escape));
  const std::string fault_unknown = "error " + std::to_string(static_cast<int>(SyntaxFault::unknown_mnemonic));
  const std::string fault_space = "error " + std::to_string(static_cast<int>(SyntaxFault::space_missing));
  // The nine bytes before ESC give a single not_escape event, not one per byte. In the third case,
  // the ESC inside mCM's parameters ends that command as space_missing while the second mCM is
  // still read. In the last case, the byte after the 2 data bytes is a wrong trailer.
  const std::vector<Case> cases{
      {"garbage\r\n\x1bSt\r", {fault_not_escape, "cmd St"}},
      {"\x1bXyz 1\r\x1bmCM 1 2\r", {fault_unknown, "cmd mCM 1 2"}},
      {"\x1bmCM 1\x1bmCM 1 2\r", {fault_space, "cmd mCM 1 2"}},
      {block_header("bGc", {0, 0, 0, 0, 1, 1}, 2) + "ab!\x1bSt\r", {"cmd bGc 0 0 0 0 1 1 len=2", "data ab",
                                                                    "end bad-trailer", "cmd St"}},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {1u, 3u, 1000u}) {
      EXPECT_EQ(parse_in_pieces(c.stream, piece), c.events) << "piece " << piece << " of " << c.stream;
    }
  }
}

// After 6400 bytes of an eMb header that never ends, the parser reports header_too_long once, then
// still finds St behind the next ESC and ends idle.
TEST(StreamParse, CutHeaderIsKeptOnlyUpToItsLimit) {
  StreamParser parser;
  StreamRecorder recorder;
  std::string endless = "\x1b" "eMb 1 ";
  parser.feed(endless, recorder);
  for (int i = 0; i < 100; ++i) parser.feed(std::string(64, 'A'), recorder);
  parser.feed("\x1bSt\r"s, recorder);
  const std::string fault = "error " + std::to_string(static_cast<int>(SyntaxFault::header_too_long));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{fault, "cmd St"}));
  EXPECT_TRUE(parser.idle());
}

}  // namespace
}  // namespace orvena::cardlang
