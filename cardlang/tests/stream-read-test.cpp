// Tests of the token, command header and data-block readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlang/command-encode.h"
#include "cardlang/stream-read.h"

namespace orvena::cardlang {
namespace {

using namespace std::string_literals;

// Drives the readers through a Cursor over a single buffer, whose pos shows how much a read used.
// read_token stops at a blank, a CR or an ESC. read_command_header reads an ESC, a known mnemonic
// and its blank-separated parameters, then either a CR or, for block commands, a blank and a
// 4-byte big-endian length. DataBlockReader then takes that many bytes and checks a trailer that
// depends on the command's framing. A read that fails or needs more bytes leaves pos unchanged, so
// the caller can retry from the same place once more data arrives.
TEST(TokenRead, ConsumesCrButLeavesBlankAndEscape) {
  struct Case {
    std::string bytes;
    std::string token;
    TokenEnd end;
    std::size_t pos_after;
  };
  // Only a CR is consumed along with the token, so "St\r" leaves pos at 3. A blank or ESC stays
  // unread for the next step, at pos 3 or 2. A leading blank gives an empty token at pos 0.
  const std::vector<Case> cases{
      {"mCM 1 2\r", "mCM", TokenEnd::blank, 3},
      {"St\r\x1b", "St", TokenEnd::cr, 3},
      {"07\x1bSt", "07", TokenEnd::escape, 2},
      {" x", "", TokenEnd::blank, 0},
      {"\r", "", TokenEnd::cr, 1},
  };
  for (const Case& c : cases) {
    Cursor cursor(c.bytes);
    Token token = read_token(cursor);
    EXPECT_EQ(token.status, ReadStatus::ok) << c.bytes;
    EXPECT_EQ(token.text, c.token) << c.bytes;
    EXPECT_EQ(token.end, c.end) << c.bytes;
    EXPECT_EQ(cursor.pos, c.pos_after) << c.bytes;
  }
}

// Without a delimiter the token could still grow, so even "12345" is need_more and nothing is
// consumed.
TEST(TokenRead, NeedsMoreWithoutDelimiterAndStaysPut) {
  for (std::string bytes : {""s, "mCM"s, "12345"s}) {
    Cursor cursor(bytes);
    EXPECT_EQ(read_token(cursor).status, ReadStatus::need_more) << bytes;
    EXPECT_EQ(cursor.pos, 0u);
  }
}

TEST(HeaderRead, ReadsCommandsWithTheirParameters) {
  struct Case {
    std::string bytes;
    std::string mnemonic;
    std::vector<std::string> params;
  };
  const std::vector<Case> cases{
      {"\x1bmCM 1 2\r", "mCM", {"1", "2"}},
      {"\x1bpSCc 0 07 13\r", "pSCc", {"0", "07", "13"}},  // leading zeros kept as written
      {"\x1bSt\r", "St", {}},
      {"\x1bVers\r", "Vers", {}},
      {"\x1bVers 0\r", "Vers", {"0"}},
      {"\x1b" "eMb 1 %ABC123?\r", "eMb", {"1", "%ABC123?"}},
      {"\x1bPrp 0 7\r", "Prp", {"0", "7"}},
  };
  for (const Case& c : cases) {
    // A St command is appended after each case to show the read stops at the case's own CR: both
    // header.size and pos equal the case's length.
    std::string stream = c.bytes + "\x1bSt\r";
    Cursor cursor(stream);
    HeaderRead read = read_command_header(cursor);
    ASSERT_EQ(read.status, ReadStatus::ok) << c.bytes;
    EXPECT_EQ(read.header.mnemonic, c.mnemonic);
    ASSERT_EQ(read.header.param_count, static_cast<int>(c.params.size())) << c.bytes;
    for (std::size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(read.header.params[i], c.params[i]);
    EXPECT_EQ(read.header.size, c.bytes.size());
    EXPECT_EQ(cursor.pos, c.bytes.size()) << "the next command starts right behind the CR";
  }
}

TEST(HeaderRead, ReportsEachSyntaxFault) {
  struct Case {
    std::string bytes;
    SyntaxFault fault;
  };
  // Anything but ESC first is not_escape. A name off the list is unknown_mnemonic, and case
  // counts, so an empty name fails too. Too few parameters before a CR or ESC is space_missing.
  // Two blanks, or a blank before CR, is empty_parameter. An extra parameter, a trailing blank, or
  // an ESC where CR belongs is missing_cr. A block command ending in CR or ESC instead of a blank
  // and length is block_space_missing.
  const std::vector<Case> cases{
      {"x\x1bSt\r", SyntaxFault::not_escape},
      {" \x1bSt\r", SyntaxFault::not_escape},
      {"\x1bmCX 1 2\r", SyntaxFault::unknown_mnemonic},
      {"\x1bMCM 1 2\r", SyntaxFault::unknown_mnemonic},  // case-sensitive
      {"\x1b\r", SyntaxFault::unknown_mnemonic},
      {"\x1bmCM 1\r", SyntaxFault::space_missing},
      {"\x1bmCM\r", SyntaxFault::space_missing},
      {"\x1bPrp 0\x1bSt\r", SyntaxFault::space_missing},
      {"\x1bmCM 1  2\r", SyntaxFault::empty_parameter},
      {"\x1bmCM 1 \r", SyntaxFault::empty_parameter},
      {"\x1bmCM 1 2 3\r", SyntaxFault::missing_cr},
      {"\x1bmCM 1 2\x1bSt\r", SyntaxFault::missing_cr},
      {"\x1bSt \r", SyntaxFault::missing_cr},
      {"\x1bVers 0 1\r", SyntaxFault::missing_cr},
      {"\x1b" "bGc 0 0 0 0 1004 640\r", SyntaxFault::block_space_missing},
      {"\x1b" "bGc 0 0 0 0 1004 640\x1b", SyntaxFault::block_space_missing},
      {"\x1b" "DCODE\r", SyntaxFault::block_space_missing},
  };
  for (const Case& c : cases) {
    Cursor cursor(c.bytes);
    HeaderRead read = read_command_header(cursor);
    EXPECT_EQ(read.status, ReadStatus::syntax_error) << c.bytes;
    EXPECT_EQ(read.fault, c.fault) << c.bytes;
    EXPECT_EQ(cursor.pos, 0u) << "a failed read leaves the cursor where it was";
  }
}

// Every proper prefix, the empty one included, is need_more with pos 0, including prefixes that
// stop inside the 4 length bytes. The length 0x1b0d0a0d is the bytes ESC, CR, LF, CR, so a reader
// that scanned the length for delimiters would stop too early.
TEST(HeaderRead, EveryProperPrefixNeedsMore) {
  const std::vector<std::string> commands{
      "\x1bmCM 1 2\r",
      "\x1bpSCc 0 07 13\r",
      block_header("bGc", {0, 1, 0, 0, 1004, 640}, 0x1b0d0a0d),
      block_header("bGm", {1, 0, 0, 0, 1004, 640, 0}, 0),
      "\x1b" "DCODE \x01\x02\x03\x04"s,
  };
  for (const std::string& command : commands) {
    for (std::size_t n = 0; n < command.size(); ++n) {
      std::string prefix = command.substr(0, n);
      Cursor cursor(prefix);
      HeaderRead read = read_command_header(cursor);
      EXPECT_EQ(read.status, ReadStatus::need_more) << "prefix of " << n << " bytes of " << command;
      EXPECT_EQ(cursor.pos, 0u);
    }
    Cursor cursor(command);
    EXPECT_EQ(read_command_header(cursor).status, ReadStatus::ok) << command;
    EXPECT_EQ(cursor.pos, command.size());
  }
}

// The stream is 7 + kMaxHeaderSize bytes and is refused as header_too_long, while kMaxHeaderSize -
// 1 bytes still wait for more. A header that never ends therefore cannot hold the reader forever.
TEST(HeaderRead, UnendingHeaderIsASyntaxErrorNotAnEndlessWait) {
  std::string stream = "\x1b" "eMb 1 " + std::string(kMaxHeaderSize, 'A');
  Cursor cursor(stream);
  HeaderRead read = read_command_header(cursor);
  EXPECT_EQ(read.status, ReadStatus::syntax_error);
  EXPECT_EQ(read.fault, SyntaxFault::header_too_long);

  std::string shorter = stream.substr(0, kMaxHeaderSize - 1);
  Cursor short_cursor(shorter);
  EXPECT_EQ(read_command_header(short_cursor).status, ReadStatus::need_more);
}

// 0x00049D40 is 302400, written most significant byte first as 00 04 9D 40 after the blank. The
// six parameters before it are still read as ordinary text.
TEST(HeaderRead, ReadsTheBlockLengthBigEndian) {
  std::string header = block_header("bGc", {0, 2, 0, 0, 1004, 640}, 0x00049D40);
  EXPECT_EQ(header.substr(header.size() - 5), " \x00\x04\x9d\x40"s);
  Cursor cursor(header);
  HeaderRead read = read_command_header(cursor);
  ASSERT_EQ(read.status, ReadStatus::ok);
  EXPECT_EQ(read.header.block_length, 0x00049D40u);
  EXPECT_EQ(read.header.param_count, 6);
  EXPECT_EQ(read.header.params[5], "640");
  EXPECT_TRUE(read.header.has_block());
}

// Reads a whole block of a stream held in one buffer.
std::string read_whole_block(const std::string& stream, ReadStatus* status) {
  Cursor cursor(stream);
  HeaderRead read = read_command_header(cursor);
  EXPECT_EQ(read.status, ReadStatus::ok);
  // The length comes from the header and the framing from the command's table entry. A single feed
  // is enough here because the whole stream is in one buffer.
  DataBlockReader block(read.header.block_length, read.header.info->framing);
  DataBlockReader::Step step = block.feed(cursor);
  *status = step.status;
  return {reinterpret_cast<const char*>(step.data.data()), step.data.size()};
}

// The 14 data bytes hold ESC, CR, a whole St command, an ACK and an error frame, and all of them
// are taken by count. The Prp command after the trailer is not part of the data.
TEST(BlockRead, DataIsTakenByLengthWhateverItHolds) {
  const std::string data = "\x1b\r\x1bSt\r \r\r\x06\x15" "34\x04"s;
  std::string stream;
  ASSERT_TRUE(append_data_block(stream, "bGc", {0, 0, 0, 0, 1004, 640},
                                {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
  stream += "\x1bPrp 0 0\r";
  ReadStatus status{};
  EXPECT_EQ(read_whole_block(stream, &status), data);
  EXPECT_EQ(status, ReadStatus::ok);
}

// A zero length is the four bytes 00 00 00 00 right after the blank, followed at once by the CR
// trailer with no data between.
TEST(BlockRead, EmptyBlockIsHeaderFourZerosAndCr) {
  std::string stream;
  ASSERT_TRUE(append_data_block(stream, "bGc", {0, 0, 0, 0, 1004, 640}, {}));
  EXPECT_EQ(stream, "\x1b" "bGc 0 0 0 0 1004 640 \x00\x00\x00\x00\r"s);
  ReadStatus status{};
  EXPECT_EQ(read_whole_block(stream, &status), "");
  EXPECT_EQ(status, ReadStatus::ok);
}

TEST(BlockRead, WrongTrailerIsASyntaxError) {
  struct Case {
    std::string stream;
    std::string data;
  };
  // Each case has the right number of data bytes but a wrong trailer: LF after bGm, 'x' after an
  // empty bGc, and two CRs or two 0xFF bytes after DCODE. The data is still handed out in full
  // before the trailer is judged.
  const std::vector<Case> cases{
      {block_header("bGm", {0, 0, 0, 0, 1004, 640, 0}, 3) + "abc\n", "abc"},
      {block_header("bGc", {0, 0, 0, 0, 1004, 640}, 0) + "x", ""},
      {"\x1b" "DCODE \x00\x00\x00\x02" "ab\r\r"s, "ab"},
      {"\x1b" "DCODE \x00\x00\x00\x02" "ab\xff\xff"s, "ab"},
  };
  for (const Case& c : cases) {
    ReadStatus status{};
    EXPECT_EQ(read_whole_block(c.stream, &status), c.data);
    EXPECT_EQ(status, ReadStatus::syntax_error) << c.stream;
  }
}

// The 3000-byte firmware block is fed in pieces from 1 byte up to more than the rest of the
// stream. 3001 and 4096 put the data and trailer into one piece. Status must stay need_more until
// the piece that holds the trailer's last byte.
TEST(BlockRead, ResumesAcrossArbitrarySplits) {
  std::string data(3000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) & 0xFF);
  std::string stream;
  ASSERT_TRUE(append_firmware_block(stream, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}));
  for (std::size_t piece : {1u, 2u, 3u, 5u, 13u, 1000u, 2999u, 3000u, 3001u, 4096u}) {
    Cursor header_cursor(stream);
    HeaderRead read = read_command_header(header_cursor);
    ASSERT_EQ(read.status, ReadStatus::ok);
    DataBlockReader block(read.header.block_length, Framing::firmware);
    std::string got;
    ReadStatus status = ReadStatus::need_more;
    for (std::size_t at = header_cursor.pos; at < stream.size(); at += piece) {
      ASSERT_EQ(status, ReadStatus::need_more) << "finished early, piece " << piece;
      // The last piece is cut to what is left of the stream, so pos reaching size means the reader
      // used every byte it was given.
      Cursor cursor(reinterpret_cast<const std::uint8_t*>(stream.data()) + at, std::min(piece, stream.size() - at));
      DataBlockReader::Step step = block.feed(cursor);
      got.append(reinterpret_cast<const char*>(step.data.data()), step.data.size());
      EXPECT_EQ(cursor.pos, cursor.size) << "every byte of a piece belongs to the block";
      status = step.status;
    }
    EXPECT_EQ(status, ReadStatus::ok) << "piece " << piece;
    EXPECT_EQ(got, data) << "piece " << piece;
    // Once the status is ok, the reader is inactive with no bytes left to read.
    EXPECT_FALSE(block.active());
    EXPECT_EQ(block.remaining(), 0u);
  }
}

}  // namespace
}  // namespace orvena::cardlang
