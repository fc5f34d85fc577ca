// Tests of the command, data-block and firmware-block encoders, and round trips
// through the readers.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cardlang/command-encode.h"
#include "cardlang/reply-request.h"
#include "cardlang/stream-read.h"

namespace orvena::cardlang {
namespace {

using namespace std::string_literals;

TEST(CommandEncode, WritesTheExactBytes) {
  // ESC, the mnemonic, each parameter after one blank, then CR; integers in decimal.
  EXPECT_EQ(command_text("mCM", {1, 2}), "\x1bmCM 1 2\r");
  // String parameters are written as given, leading zeros kept.
  EXPECT_EQ(command_text("pSCc", {0, "07", "13"}), "\x1bpSCc 0 07 13\r");
  EXPECT_EQ(command_text("STJOB"), "\x1bSTJOB\r");
  EXPECT_EQ(command_text("pSPST", {"05", "30"}), "\x1bpSPST 05 30\r");
  EXPECT_EQ(command_text("mCM", {5, 61}), "\x1bmCM 5 61\r");
  EXPECT_EQ(command_text("pSTF", {-1}), "\x1bpSTF -1\r");
}

TEST(CommandEncode, RefusesTextThatWouldBreakTheFraming) {
  // A blank, CR or ESC inside a parameter, or an empty one, would break the framing, so every
  // encoder refuses it.
  for (std::string track : {"A B"s, "AB\r"s, "A\x1bSt"s, ""s}) {
    EXPECT_EQ(command_text("eMb", {1, track}), "") << track;
    std::array<char, 64> out{};
    EXPECT_EQ(format_command(out, "eMb", {1, track}), 0u);
    EXPECT_EQ(block_header("bGc", {0, 0, 0, 0, track, 1}, 5), "");
  }
  // The mnemonic is checked too: a blank in it gives empty text.
  EXPECT_EQ(command_text("m CM", {1, 2}), "");
  std::string out = "kept";
  // A refused block leaves the output string as it was.
  EXPECT_FALSE(append_data_block(out, "bGc", {0, "", 0, 0, 1, 1}, {}));
  EXPECT_EQ(out, "kept");
}

TEST(CommandEncode, CallerBufferGetsBytesOnlyWhenTheyFit) {
  std::array<char, 9> exact{};
  // Exactly 9 bytes fit a 9-byte buffer; no room for a NUL is needed.
  EXPECT_EQ(format_command(exact, "mCM", {1, 2}), 9u);
  EXPECT_EQ(std::string(exact.data(), 9), "\x1bmCM 1 2\r");

  std::array<char, 8> small{};
  small.fill('#');
  // Too small a buffer gets no bytes at all, as the '#' fill shows, but the size it would need is
  // still returned.
  EXPECT_EQ(format_command(small, "mCM", {1, 2}), 9u) << "the needed size, as snprintf reports it";
  EXPECT_EQ(std::string(small.data(), small.size()), "########");

  std::array<char, 40> header{};
  // A block header ends in one blank and the length as four big-endian bytes: 0x01020304 becomes
  // 01 02 03 04.
  std::size_t n = format_block_header(header, "bGm", {0, 1, 0, 0, 1004, 640, 0}, 0x01020304);
  EXPECT_EQ(std::string(header.data(), n), "\x1b" "bGm 0 1 0 0 1004 640 0 \x01\x02\x03\x04"s);
}

TEST(CommandEncode, FirmwareBlockOfAFileOfNBytesIsNMinusThree) {
  // A firmware file holds "DCODE ", 10 unused bytes, then the image.
  const std::size_t file_size = 100;
  // 84 image bytes give ESC "DCODE " (7 bytes), the length 00 00 00 54 (84), the image and 0xFF
  // CR: 7 + 4 + 84 + 2 = 97 = 100 - 3.
  std::vector<std::uint8_t> image(file_size - 16, 0xAB);
  std::string block;
  ASSERT_TRUE(append_firmware_block(block, image));
  EXPECT_EQ(block.size(), file_size - 3);
  EXPECT_EQ(block.substr(0, 11), "\x1b" "DCODE \x00\x00\x00\x54"s);
  EXPECT_EQ(block.substr(block.size() - 2), "\xff\r"s);
}

TEST(CommandEncode, RoundTripsEveryCommandOfTheTable) {
  for (const CommandInfo& info : command_table()) {
    std::vector<Param> params;
    // Every command gets its maximum count; parameter 1 is the string "007" so zero-padded text
    // must survive the round trip.
    for (int i = 0; i < info.max_params; ++i) params.emplace_back(i == 1 ? Param("007") : Param(i + 1));
    std::string stream;
    if (info.framing == Framing::firmware) {
      // The image holds ESC, CR and 0xFF, which the block reader must take as data because only
      // the length bounds it.
      append_firmware_block(stream, std::vector<std::uint8_t>{0x1b, 0x0d, 0xff});
    } else if (info.framing == Framing::data_block) {
      stream = command_text(info.mnemonic, params);
      // The CR ending the encoded text becomes the blank before the length; then length 2, the
      // data bytes ESC and CR, and the CR trailer.
      stream.back() = ' ';
      stream += "\x00\x00\x00\x02\x1b\r\r"s;
    } else {
      stream = command_text(info.mnemonic, params);
    }
    Cursor cursor(stream);
    HeaderRead read = read_command_header(cursor);
    ASSERT_EQ(read.status, ReadStatus::ok) << info.mnemonic;
    EXPECT_EQ(read.header.info, &info);
    ASSERT_EQ(read.header.param_count, info.max_params);
    for (int i = 0; i < info.max_params; ++i) EXPECT_EQ(read.header.params[static_cast<std::size_t>(i)], params[static_cast<std::size_t>(i)].text());
    if (info.framing != Framing::plain) {
      DataBlockReader block(read.header.block_length, info.framing);
      DataBlockReader::Step step = block.feed(cursor);
      EXPECT_EQ(step.status, ReadStatus::ok) << info.mnemonic;
    }
    // The cursor ends exactly at the stream's end: header, data and trailer are all consumed, none
    // left over.
    EXPECT_EQ(cursor.pos, stream.size()) << info.mnemonic;
  }
}

TEST(CommandTable, HoldsTheCountsAndLabels) {
  struct Case {
    std::string_view mnemonic;
    int params;
    std::string_view label;
  };
  // Each mnemonic's parameter count, label and job-stream origin as the table holds them.
  for (const Case& c : {Case{"pSTF", 1, "SET_RIBBON"}, Case{"pSMC", 1, "MAGN_SET"},
                        Case{"pSCc", 3, "SET_SIDE_BRIGHT_CONTR"}, Case{"pSCIO", 2, "SET_INOUT"},
                        Case{"bGc", 6, "DWNLD_SIDE_PANEL"}, Case{"bGm", 7, "DWNLD_SIDE_KOV"},
                        Case{"Prp", 2, "PRINT_SIDE_PANEL"}, Case{"eMw", 1, "MAGN_ENC"},
                        Case{"eMb", 2, "MAGN_DWNLD"}, Case{"bEm", 2, "ERASE_KOV"}}) {
    const CommandInfo* info = find_command(c.mnemonic);
    ASSERT_NE(info, nullptr) << c.mnemonic;
    EXPECT_EQ(info->max_params, c.params);
    EXPECT_EQ(info->label, c.label);
    EXPECT_EQ(info->origin, Origin::job_stream);
  }
  // The lookup is case-sensitive, and an empty mnemonic is not found.
  EXPECT_EQ(find_command("prp"), nullptr);
  EXPECT_EQ(find_command(""), nullptr);
  // Vers takes an optional parameter: minimum 0, maximum 1.
  EXPECT_EQ(find_command("Vers")->min_params, 0);
  EXPECT_EQ(find_command("Vers")->max_params, 1);
}

TEST(ReplyRequest, UsbOnlyForPortsBeginningWithUpperCaseUsb) {
  struct Case {
    std::u16string port;
    std::string_view request;
  };
  for (const Case& c : {Case{u"USB001", kReplyRequestUsb}, Case{u"USB", kReplyRequestUsb},
                        Case{u"usb001", kReplyRequestTcp}, Case{u"US", kReplyRequestTcp},
                        Case{u"KPX_1234567", kReplyRequestTcp}, Case{u"", kReplyRequestTcp},
                        Case{u"xUSB001", kReplyRequestTcp}}) {
    EXPECT_EQ(reply_request_for_port(c.port), c.request);
  }
  EXPECT_EQ(kReplyRequestUsb, "\x1bGUsb\r");
  EXPECT_EQ(kReplyRequestTcp, "\x1bGTcp\r");
  // The narrow-string overload follows the same rule.
  EXPECT_EQ(reply_request_for_port(std::string_view("USB002")), kReplyRequestUsb);
}

}  // namespace
}  // namespace orvena::cardlang
