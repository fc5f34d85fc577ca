// The printer engine fed byte streams as a connection would: replies, job
// bracket, card moves, magnetic stripe, prints and pictures, faults, bad input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cardlang/answer-fields.h"
#include "cardlang/command-encode.h"
#include "tools/vprinter/card-image.h"
#include "tools/vprinter/printer.h"

namespace orvena::vprinter {
namespace {

using namespace std::string_literals;
const std::string kAck = "\x06";
// Builds an error reply: NAK, the code as two decimal digits, then EOT. For example, error(54) is
// "\x15" "54" "\x04". Only codes up to 99 fit.
std::string error(int code) { return std::string{'\x15', char('0' + code / 10), char('0' + code % 10), '\x04'}; }

class PrinterTest : public ::testing::Test {
 protected:
  // Every test starts from a default configuration with no picture folder.
  PrinterTest() : printer_(PrinterConfig{}, log_, "") {}

  // Sends bytes, then a reply request; returns the one reply.
  std::string ask(const std::string& bytes) {
    // Appends the TCP reply request, after which the engine gives one reply covering everything
    // since the previous request.
    std::vector<Outgoing> out = send(bytes + "\x1bGTcp\r");
    EXPECT_EQ(out.size(), 1u) << "one reply per reply request";
    return out.empty() ? "" : out[0].bytes;
  }
  std::vector<Outgoing> send(const std::string& bytes) {
    return printer_.receive(session_, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }
  std::string cmd(std::string_view mnemonic, orvena::cardlang::Params params = {}) {
    return orvena::cardlang::command_text(mnemonic, params);
  }
  void to_print_station() {
    // mCM 1 2 takes a card into the flip-over station and mCM 2 5 moves it on to the print
    // station. Both must succeed before any print or encode.
    ASSERT_EQ(ask(cmd("mCM", {1, 2}) + cmd("mCM", {2, 5})), kAck);
  }

  EventLog log_;
  Printer printer_;
  // One session serves every send in a test, so state between reply requests carries across calls.
  Session session_{1, "tcp"};
};

TEST_F(PrinterTest, AnswersOnlyWhenAskedAndOnceForEverythingBefore) {
  // Without a reply request, even valid commands return nothing.
  EXPECT_TRUE(send(cmd("pSCc", {0, 10, 10})).empty());
  EXPECT_TRUE(send(cmd("mCM", {1, 2})).empty());
  // The first error since the last reply wins over later errors and over texts.
  EXPECT_EQ(ask(cmd("mCM", {5, 6}) + cmd("Prp", {0, 9}) + cmd("pGSN")), error(54));
  // "A000001" is the default configuration's serial.
  EXPECT_EQ(ask(cmd("pGSN")), "A000001\x06");
  EXPECT_EQ(ask(""), kAck) << "nothing since the last reply";
  // Two reply requests in one write give two replies in order, each covering only the commands
  // since the request before it. The USB and TCP requests both count.
  auto two = send(cmd("St") + "\x1bGUsb\r" + cmd("pGSO") + "\x1bGTcp\r");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].bytes, kAck);
  EXPECT_EQ(two[1].bytes, "Outbin Full:0\x06");
}

TEST_F(PrinterTest, JobBracket) {
  EXPECT_EQ(ask(cmd("STJOB")), kAck);
  EXPECT_EQ(ask(cmd("STJOB")), error(2)) << "a job is already open";
  EXPECT_EQ(ask(cmd("ENDJOB")), kAck);
  EXPECT_EQ(ask(cmd("STJOB")), kAck);
  // The second STJOB leaves the job open.
  EXPECT_TRUE(printer_.job_open());
}

TEST_F(PrinterTest, CardMovesFollowTheCardPath) {
  struct Case {
    std::vector<std::pair<int, int>> before;
    std::pair<int, int> move;
    int code;
  };
  // Each pair is (from, to), and code 0 means the move must be acknowledged.
  const std::vector<Case> cases{
      {{}, {1, 2}, 0},
      {{}, {2, 5}, 53},                      // no card to move into the print station
      {{}, {5, 6}, 54},                      // no card to leave the print station
      {{}, {2, 7}, 24},                      // no card to leave the flip-over station
      {{{1, 2}}, {1, 2}, 23},                // a card is already inside
      {{{1, 2}}, {2, 3}, 0},
      {{{1, 2}, {2, 3}}, {3, 2}, 0},
      {{{1, 2}}, {3, 2}, 34},
      {{{1, 2}}, {5, 2}, 54},
      {{{1, 2}, {2, 5}}, {5, 61}, 0},
      {{{1, 2}, {2, 5}}, {5, 2}, 0},
      {{{1, 2}}, {2, 7}, 0},
      {{{1, 2}}, {1, 5}, 2},                 // no such path
      {{{1, 2}}, {2, 4}, 2},
  };
  for (const Case& c : cases) {
    Printer printer(PrinterConfig{}, log_, "");
    Session session(1, "tcp");
    std::string setup;
    for (auto [a, b] : c.before) setup += cmd("mCM", {a, b});
    // Each case gets a fresh printer. A reply request after the setup moves must get ACK, so no
    // setup error can become the first error in the move's own reply.
    setup += "\x1bGTcp\r" + cmd("mCM", {c.move.first, c.move.second}) + "\x1bGTcp\r";
    auto out = printer.receive(session, {reinterpret_cast<const std::uint8_t*>(setup.data()), setup.size()});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, kAck);
    EXPECT_EQ(out[1].bytes, c.code ? error(c.code) : kAck) << "move " << c.move.first << " " << c.move.second;
  }
}

TEST_F(PrinterTest, FlipOverAndBothSidesPrinted) {
  to_print_station();
  // mRp 1 needs the card in the flip-over station, so it fails while the card sits in the print
  // station.
  EXPECT_EQ(ask(cmd("mRp", {1})), error(74)) << "the card is not in the flip-over station";
  EXPECT_EQ(ask(cmd("Prp", {0, 4})), kAck);
  // The card goes back to the flip-over station, turns, and returns to print, so the second Prp
  // lands on side 1.
  EXPECT_EQ(ask(cmd("mCM", {5, 2}) + cmd("mRp", {1}) + cmd("mCM", {2, 5})), kAck);
  EXPECT_EQ(printer_.card()->facing, 1);
  EXPECT_EQ(ask(cmd("Prp", {1, 4})), kAck);
  EXPECT_EQ(printer_.card()->sides[0].prints[4], 1);
  EXPECT_EQ(printer_.card()->sides[1].prints[4], 1);
  EXPECT_EQ(ask(cmd("mCM", {5, 6})), kAck);
  EXPECT_EQ(printer_.cards_out(), 1);
  EXPECT_EQ(printer_.config().ribbon_remaining, 298u) << "two sides printed";
}

TEST_F(PrinterTest, MagneticTracksDownloadEncodeRead) {
  EXPECT_EQ(ask(cmd("eMr", {1})), error(43)) << "no card";
  to_print_station();
  // eMb loads a track's data, eMw writes the loaded tracks onto the card, and eMr reads one track
  // back.
  EXPECT_EQ(ask(cmd("eMb", {2, "1234567890"}) + cmd("eMw", {0})), kAck);
  EXPECT_EQ(ask(cmd("eMr", {2})), "1234567890\x06");
  EXPECT_EQ(ask(cmd("eMr", {1})), error(82)) << "nothing on track 1";
  EXPECT_EQ(ask(cmd("eMw", {0}) + cmd("eMr", {2})), "1234567890\x06") << "an encode without downloads writes nothing";
  EXPECT_EQ(ask(cmd("eMb", {4, "X"})), error(2));
  // What a track's alphabet or length does not allow is refused and not written.
  for (const auto& [track, data] : std::vector<std::pair<int, std::string>>{
           {1, "lower"}, {2, "12A4"}, {2, std::string(41, '1')}, {3, std::string(108, '1')}}) {
    // Each refused download is the first error before the request, so the reply carries error 2
    // even though eMw follows.
    EXPECT_EQ(ask(cmd("eMb", {track, data}) + cmd("eMw", {0})), error(2)) << track << " " << data;
  }
  // 107 characters on track 3 pass where 108 failed, so 107 is that track's limit.
  EXPECT_EQ(ask(cmd("eMb", {1, "%B42^ADA?"}) + cmd("eMb", {3, std::string(107, '3')}) + cmd("eMw", {0})), kAck);
  EXPECT_EQ(ask(cmd("eMr", {1})), "%B42^ADA?\x06");
  EXPECT_EQ(ask(cmd("eMr", {2})), "1234567890\x06") << "a refused download leaves the track as it was";
  EXPECT_EQ(ask(cmd("eMr", {3})), std::string(107, '3') + "\x06");
}

TEST_F(PrinterTest, BadInputGetsTheErrorAndThePrinterGoesOn) {
  struct Case {
    std::string bytes;
    int code;
  };
  // block_header's last argument declares the payload length, two bytes in these cases. The block
  // must end with CR right after those bytes.
  const std::vector<Case> cases{
      {"\x1bXyz 1\r", 1},                                                               // unknown mnemonic
      {"trash", 1},                                                                     // not a command
      {"\x1bmCM 1\r", 4},                                                               // a parameter missing
      {"\x1bmCM 1 2 3\r", 4},                                                           // one too many
      {"\x1bmCM a b\r", 2},                                                             // not numbers
      {"\x1bpSCc 0 21 0\r", 2},                                                         // luminosity above 20
      {"\x1bPrp 0 7\r", 2},                                                             // no panel 7
      {orvena::cardlang::block_header("bGc", {0, 0, 0, 0, 1, 8}, 2) + "\x88\x01X", 1},  // block without its CR
      {orvena::cardlang::block_header("bGc", {0, 0, 0, 0, 1, 8}, 2) + "\x88\x90\r",
       2},  // value above the firmware's range
      {orvena::cardlang::block_header("bGc", {0, 0, 1000, 0, 5, 8}, 2) + "\x88\x01\r", 3},  // off the card
      {orvena::cardlang::block_header("bGm", {0, 0, 0, 0, 1, 8, 1}, 2) + "\x81\xFF\r", 2},  // fixed must be 0
  };
  // After each bad input a plain query must be answered, so the parser has to find the next
  // command and no partial state may carry over.
  for (const Case& c : cases) {
    EXPECT_EQ(ask(c.bytes), error(c.code)) << c.bytes;
    EXPECT_EQ(ask(cmd("pGSN")), "A000001\x06") << "after " << c.bytes;
  }
}

TEST_F(PrinterTest, PanelBlockSpanningManyWrites) {
  to_print_station();
  // A full black panel with one black band: lines 0-9 (the card's right edge) inked.
  std::vector<std::uint8_t> plane(80320, 0);
  // 10 lines × 640 pixels / 8 gives 800 plane bytes set to 0xFF, the first ten lines in scan
  // order.
  for (std::size_t i = 0; i < 10 * 640 / 8; ++i) plane[i] = 0xFF;
  std::string payload;
  // The payload is literal records of at most 100 bytes: a count byte below 0x80 and then the
  // bytes inverted. 80,320 bytes make 803 full records and one of 20.
  for (std::size_t i = 0; i < plane.size(); i += 100) {
    std::size_t n = std::min<std::size_t>(100, plane.size() - i);
    payload += static_cast<char>(n);
    for (std::size_t k = 0; k < n; ++k) payload += static_cast<char>(~plane[i + k]);
  }
  std::string stream =
      orvena::cardlang::block_header("bGm", {0, 0, 0, 0, 1004, 640, 0}, static_cast<std::uint32_t>(payload.size())) +
      payload + "\r" + cmd("Prp", {0, 3}) + "\x1bGTcp\r";
  std::vector<Outgoing> out;
  // Writes of 997 bytes split the header, payload and following commands at arbitrary points. Only
  // the final reply request answers.
  for (std::size_t at = 0; at < stream.size(); at += 997) {
    auto part = send(stream.substr(at, 997));
    out.insert(out.end(), part.begin(), part.end());
  }
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, kAck);
  auto rgb = compose_side(printer_.card()->sides[0]);
  auto pixel = [&](int x, int y) { return rgb[(static_cast<std::size_t>(y) * kCardWidth + static_cast<std::size_t>(x)) * 3]; };
  EXPECT_EQ(pixel(1003, 0), 0);
  EXPECT_EQ(pixel(994, 639), 0);
  EXPECT_EQ(pixel(993, 0), 255);
  EXPECT_EQ(pixel(0, 0), 255);
}

TEST_F(PrinterTest, FaultRulesAndConditions) {
  // Only the second mCM 2 5 fails, with error 53. The failure leaves the card in the flip-over
  // station, so the third mCM 2 5 needs no new card.
  ASSERT_EQ(printer_.faults().apply("fail 53 2 mCM 2 5"), "");
  EXPECT_EQ(ask(cmd("mCM", {1, 2}) + cmd("mCM", {2, 5})), kAck);
  EXPECT_EQ(ask(cmd("mCM", {5, 2}) + cmd("mCM", {2, 5})), error(53)) << "second occurrence fails";
  EXPECT_EQ(ask(cmd("mCM", {2, 5})), kAck) << "only the second";

  ASSERT_EQ(printer_.faults().apply("set cover-open"), "");
  // Conditions hold until cleared. An open cover refuses printing with 57 and shows in the LED
  // status; a ribbon-out refuses it with 13.
  EXPECT_EQ(ask(cmd("Prp", {0, 4})), error(57));
  EXPECT_EQ(ask(cmd("pLSt")), "LED status: 2\x06");
  ASSERT_EQ(printer_.faults().apply("clear cover-open"), "");
  ASSERT_EQ(printer_.faults().apply("set ribbon-out"), "");
  EXPECT_EQ(ask(cmd("Prp", {0, 4})), error(13));
  ASSERT_EQ(printer_.faults().apply("clear all"), "");
  EXPECT_EQ(ask(cmd("Prp", {0, 4})), kAck);

  ASSERT_EQ(printer_.faults().apply("set output-full"), "");
  EXPECT_EQ(ask(cmd("pGSO")), "Outbin Full:1\x06");
  // With the output full, moving the card out through 2 7 is refused with 84.
  EXPECT_EQ(ask(cmd("mCM", {5, 2}) + cmd("mCM", {2, 7})), error(84));
  ASSERT_EQ(printer_.faults().apply("silence on"), "");
  // Silence drops the reply altogether instead of sending it.
  EXPECT_TRUE(send(cmd("St") + "\x1bGTcp\r").empty());
  ASSERT_EQ(printer_.faults().apply("silence off"), "");
  ASSERT_EQ(printer_.faults().apply("delay 250"), "");
  auto delayed = send(cmd("St") + "\x1bGTcp\r");
  ASSERT_EQ(delayed.size(), 1u);
  // The engine does not wait. It returns the reply at once with its delay and leaves the waiting
  // to the caller.
  EXPECT_EQ(delayed[0].delay_ms, 250);

  // Each malformed directive is refused with a reason. The list covers occurrence 0, a non-numeric
  // occurrence, a missing mnemonic, an unknown condition, a negative delay, a silence value other
  // than on or off, an unknown directive and an empty line.
  for (const char* bad : {"fail 0 1 mCM", "fail 12 x mCM", "fail 12 1", "set nothing", "delay -1", "silence maybe",
                          "jump", ""}) {
    EXPECT_NE(printer_.faults().apply(bad), "") << bad;
  }
}

// The counters are the cards printed since each kind of cleaning: a printed card moves
// both, a cleaning sets its own back to 0. A card that leaves unprinted counts for none.
TEST_F(PrinterTest, CleaningNeedsTheRibbonOutAndRestartsItsCounter) {
  auto counters = [&] {
    const std::string answer = ask(cmd("pGCP"));
    auto fields = orvena::cardlang::cleaning_counters(answer);
    // A failed parse gives "none", so a broken answer shows as a mismatch rather than a crash.
    return fields ? std::string(fields->standard) + "/" + std::string(fields->advanced) : "none";
  };
  // A cleaning is refused with 14 while the ribbon is still in.
  EXPECT_EQ(ask(cmd("Clean", {0})), error(14));
  EXPECT_EQ(counters(), "00000000/00000000");
  for (int card = 0; card < 2; ++card) {
    to_print_station();
    ASSERT_EQ(ask(cmd("Prp", {0, 4}) + cmd("mCM", {5, 2}) + cmd("mCM", {2, 7})), kAck);
  }
  to_print_station();
  // This third card leaves without a print, so the counters stay at 2.
  ASSERT_EQ(ask(cmd("mCM", {5, 2}) + cmd("mCM", {2, 7})), kAck);
  EXPECT_EQ(counters(), "00000002/00000002");
  printer_.faults().apply("set no-ribbon");
  // Clean 1 clears only the second counter; Clean 0 then clears the first.
  EXPECT_EQ(ask(cmd("Clean", {1})), kAck);
  EXPECT_EQ(counters(), "00000002/00000000");
  EXPECT_EQ(ask(cmd("Clean", {0})), kAck);
  EXPECT_EQ(counters(), "00000000/00000000");
  printer_.faults().apply("set cover-open");
  // An open cover still blocks cleaning, even with the ribbon out.
  EXPECT_EQ(ask(cmd("Clean", {0})), error(57));
}

TEST_F(PrinterTest, FirmwareUpdateRestartsThePrinterWithTheNewVersion) {
  std::string block;
  // The s suffix makes a std::string, so the NUL after the version stays in the image; a plain
  // literal would end there.
  std::string image = "3.0.1\x00rest of image"s;
  orvena::cardlang::append_firmware_block(block, {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()});
  // What follows the image in the same write reaches a restarting printer.
  EXPECT_TRUE(send(block + cmd("Vers") + "\x1bGUsb\r").empty()) << "no reply from a restarting printer";
  // 2000 ms comes from the default configuration. The request is handed over only once, so each
  // update starts one restart.
  EXPECT_EQ(printer_.take_restart_request(), std::optional<int>(2000)) << "the default restart time";
  EXPECT_EQ(printer_.take_restart_request(), std::nullopt) << "asked once";
  EXPECT_TRUE(printer_.restarting());
  EXPECT_TRUE(send(cmd("Vers") + "\x1bGUsb\r").empty()) << "still restarting";
  // restarted() ends the restart, and the version from the image takes effect.
  printer_.restarted();
  EXPECT_EQ(ask(cmd("Vers")), "Solvanta 3.0.1\x06");

  // A refused image (fault rule) installs nothing and does not restart; nor does one
  // whose restart a switch-off cuts short.
  ASSERT_EQ(printer_.faults().apply("fail 6 1 DCODE"), "");
  // The rule counts the firmware block under its mnemonic DCODE, so this first occurrence is
  // refused with 6.
  EXPECT_EQ(ask(block), error(6));
  EXPECT_EQ(printer_.take_restart_request(), std::nullopt);
  std::string other;
  std::string image2 = "4.0.0"s;
  orvena::cardlang::append_firmware_block(other, {reinterpret_cast<const std::uint8_t*>(image2.data()), image2.size()});
  // This image is accepted and starts a restart, but power_off ends it before restarted(), so
  // 4.0.0 never takes effect.
  send(other);
  printer_.power_off();
  printer_.restarted();
  EXPECT_EQ(ask(cmd("Vers")), "Solvanta 3.0.1\x06");
}

TEST(PrinterPictures, CardSidesAreWrittenAsPng) {
  // A folder named after the process id keeps parallel runs apart. The event log must open there
  // before the printer writes into it.
  auto dir = std::filesystem::temp_directory_path() / ("vprinter-png-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  EventLog log;
  ASSERT_TRUE(log.open(dir.string()));
  PrinterConfig config;
  config.firmware = "1.0.0";  // 5 bits per colour pixel
  Printer printer(config, log, dir.string());
  Session session(1, "usb");
  // A yellow panel at full strength and nothing else.
  std::string payload;
  // This is the same whole-card run layout as the decoder test, with value 0x1F, the highest
  // five-bit value.
  for (int i = 0; i < 5059; ++i) payload += "\xFF\x1F";
  payload += "\xC3\x1F";
  std::string stream =
      orvena::cardlang::command_text("mCM", {1, 2}) + orvena::cardlang::command_text("mCM", {2, 5}) +
      orvena::cardlang::block_header("bGc", {0, 0, 0, 0, 1004, 640}, static_cast<std::uint32_t>(payload.size())) +
      payload + "\r" + orvena::cardlang::command_text("Prp", {0, 0}) + orvena::cardlang::command_text("mCM", {5, 6}) +
      "\x1bGUsb\r";
  auto out = printer.receive(session, {reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].bytes, "\x06");
  std::vector<std::uint8_t> rgb;
  int w = 0, h = 0;
  ASSERT_TRUE(read_png((dir / "card-0001-front.png").string(), rgb, w, h));
  EXPECT_EQ(w, 1004);
  EXPECT_EQ(h, 640);
  // Full yellow leaves red and green at 255.
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 255);
  EXPECT_EQ(rgb[2], 0) << "yellow ink takes the blue";
  ASSERT_TRUE(read_png((dir / "card-0001-back.png").string(), rgb, w, h));
  for (std::uint8_t v : rgb) ASSERT_EQ(v, 255) << "an unprinted side is white";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvena::vprinter
