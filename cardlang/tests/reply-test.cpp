// Tests of the reply classifier, the Vers clean-up, the error messages and the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardlang/card-names.h"
#include "cardlang/error-messages.h"
#include "cardlang/reply-classify.h"

namespace orvena::cardlang {
namespace {

using namespace std::string_literals;

// Checks how a reply's bytes are classed as an acknowledgement, an error frame or text, how a
// version reply loses its ACK bytes, which codes have a message, and how sides, panels and track
// selections are named. The classify helper wraps a string as an unsigned byte span, so cases can
// be written as string literals with control bytes inside. Each table test streams the input along
// with every expectation, so a failure shows which case broke.
Reply classify(const std::string& bytes) {
  return classify_reply({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// An error frame is exactly four bytes: 0x15, two characters, then 0x04. Any of the following
// makes the reply text with code 102: one byte more or one byte fewer, a wrong first or last byte,
// or an ACK that is not alone.
TEST(ReplyClassify, AckErrorFrameOrText) {
  struct Case {
    std::string bytes;
    ReplyKind kind;
    int code;
  };
  // The literals are split after each hex escape because a hex escape takes every hex digit that
  // follows it; "\x1534" would be read as a single character.
  const std::vector<Case> cases{
      {"\x06", ReplyKind::ack, 0},
      {"\x15" "34\x04", ReplyKind::error, 34},
      {"\x15" "02\x04", ReplyKind::error, 2},
      {"\x15" "99\x04", ReplyKind::error, 99},
      {"\x15" "34\x04\x06", ReplyKind::text, 102},  // one byte more: a text answer
      {"\x15" "34", ReplyKind::text, 102},
      {"\x15" "3\x04", ReplyKind::text, 102},
      {"\x06\x06", ReplyKind::text, 102},
      {"\x07", ReplyKind::text, 102},
      {"", ReplyKind::text, 102},
      {"Outbin Full:0\x06", ReplyKind::text, 102},
      {"\x16" "34\x04", ReplyKind::text, 102},
      {"\x15" "34\x05", ReplyKind::text, 102},
  };
  for (const Case& c : cases) {
    Reply reply = classify(c.bytes);
    EXPECT_EQ(reply.kind, c.kind) << c.bytes;
    EXPECT_EQ(reply.code, c.code) << c.bytes;
  }
}

// The code is (first - '0') * 10 + (second - '0') with no check that these are digits. ':' is '0'
// + 10, so ":0" gives 100, and '/' is '0' - 1, so "0/" gives -1.
TEST(ReplyClassify, DigitsAreTakenAsCharacterMinusZero) {
  EXPECT_EQ(classify("\x15:0\x04").code, 100);
  EXPECT_EQ(classify("\x15" "0/\x04").code, -1);
}

// Only indices 0 to 63 are rewritten: bytes 0 and 63 become zero, while 64 and 69 keep 0x06. The
// empty vector checks that a reply with no bytes is accepted.
TEST(ReplyClassify, VersionAcksBecomeNulInTheFirst64BytesOnly) {
  std::vector<std::uint8_t> reply(70, 'v');
  reply[0] = 0x06;
  reply[63] = 0x06;
  reply[64] = 0x06;
  reply[69] = 0x06;
  neutralize_version_acks(reply);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(reply[63], 0);
  EXPECT_EQ(reply[64], 0x06);
  EXPECT_EQ(reply[69], 0x06);
  std::vector<std::uint8_t> empty;
  neutralize_version_acks(empty);
}

// A code with no entry gives an empty view, so gaps such as 16 and 85, and codes out of range such
// as 0, -1 and 109, all read as empty.
TEST(ErrorMessages, TableTextsAndGaps) {
  struct Case {
    int code;
    std::string_view text;
  };
  for (const Case& c : {Case{1, "COMMAND ERROR"}, Case{7, "SECURITY_CODE"}, Case{15, "RIBBON PROBLEMS"},
                        Case{16, ""}, Case{17, "AUTH AUTH ERROR"}, Case{34, "OUTPUT CARD ERROR IN CONTACT STATION"},
                        Case{74, "ROTATION ERROR IN FLIP-OVER MODULE"}, Case{84, "OUTPUT HOPPER FULL"},
                        Case{85, ""}, Case{99, ""}, Case{0, ""}, Case{-1, ""},
                        Case{100, "WRITE FAILURE/TIMEOUT"}, Case{102, "UNEXPECTED FIRMWARE ANSWER"},
                        Case{103, "BAD_COMMAND"}, Case{105, "SWITCHED_OFF"}, Case{108, "OPEN_HOPPER"},
                        Case{109, ""}}) {
    EXPECT_EQ(error_message(c.code), c.text) << c.code;
  }
  // Counting every code from -5 to 299 fixes the number of non-empty entries at 56, so adding or
  // dropping a message anywhere fails this check.
  int with_text = 0;
  for (int code = -5; code < 300; ++code) with_text += error_message(code).empty() ? 0 : 1;
  EXPECT_EQ(with_text, 47 + 9);
}

TEST(CardNames, SidesPanelsAndTracks) {
  EXPECT_EQ(side_name(kSideFront), "front");
  EXPECT_EQ(side_name(kSideBack), "back");
  EXPECT_EQ(side_name(std::string_view("0")), "front");
  EXPECT_EQ(side_name(std::string_view("1")), "back");
  struct Case {
    std::string_view param;
    std::string_view name;
  };
  for (const Case& c : {Case{"0", "Yellow"}, Case{"1", "Magenta"}, Case{"2", "Cyan"}, Case{"3", "Key(Black)"},
                        Case{"4", "Overlay"}, Case{"7", "???"}, Case{"5", "???"}, Case{"", "???"},
                        Case{"/", "???"}}) {
    EXPECT_EQ(panel_name(c.param), c.name) << c.param;
  }
  EXPECT_EQ(panel_name(kPanelBlack), "Key(Black)");
  EXPECT_EQ(panel_name(-1), "???");
  EXPECT_EQ(track_selection_text("0"), "1-2-3");
  EXPECT_EQ(track_selection_text("2"), "2");
}

}  // namespace
}  // namespace orvena::cardlang
