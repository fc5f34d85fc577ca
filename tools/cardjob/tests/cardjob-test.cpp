// cardjob end to end: pictures made by ImageMagick, the program run as a process, its
// stream read back with the card language's parser and every panel decoded with the
// test decoders written from the payload formats.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cardlang/stream-parse.h"
#include "render/tests/image-tools.h"
#include "render/tests/panel-decoder.h"

using render_test::run_tool;
using render_test::ScratchDir;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One value per pixel of a 1004 x 640 panel: 1004 * 640 = 642560.
constexpr size_t kPanelPixels = 642560;
// The K plane holds one bit per pixel: 642560 / 8 = 80320 bytes.
constexpr size_t kPlaneBytes = 80320;

// One command of the stream: mnemonic and parameters as text, and a block's data.
struct Command {
  std::string text;
  Bytes data;
  // Stays true for commands without a block; on_block_end overwrites it once the block's trailer
  // is checked.
  bool trailer_ok = true;
};

// Records the stream as the parser reports it: each header opens a new Command, and later block
// data and the block end are attached to the most recent one, so the order of callbacks decides
// which command owns which bytes.
struct Collector : orvena::cardlang::StreamHandler {
  std::vector<Command> commands;
  std::vector<std::string> errors;

  // Parameters are joined with single spaces, so a header compares directly with texts such as
  // "bGc 0 0 0 0 1004 640".
  void on_command(const orvena::cardlang::CommandHeader& h) override {
    Command c;
    c.text = std::string(h.mnemonic);
    for (auto p : h.parameters()) c.text += " " + std::string(p);
    commands.push_back(c);
  }
  // A block can arrive in several pieces; each is appended, so data ends up as the whole block.
  void on_block_data(std::span<const std::uint8_t> data) override {
    commands.back().data.insert(commands.back().data.end(), data.begin(), data.end());
  }
  void on_block_end(bool trailer_ok) override { commands.back().trailer_ok = trailer_ok; }
  // Only the mnemonic is kept, since read_job only checks that no error was reported.
  void on_syntax_error(orvena::cardlang::SyntaxFault, const orvena::cardlang::CommandHeader& h) override {
    errors.push_back(std::string(h.mnemonic));
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const auto& c : commands) t.push_back(c.text);
    return t;
  }
  // Returns the first command whose text matches exactly; on a miss it records a test failure and
  // returns an empty static Command, so the decoders that follow report an error instead of the
  // test crashing.
  const Command& find(const std::string& text) const {
    for (const auto& c : commands)
      if (c.text == text) return c;
    ADD_FAILURE() << "no command " << text;
    static const Command none;
    return none;
  }
};

// The whole file is fed in one call, then three checks are made: the parser is idle (the stream
// does not stop inside a command), there were no syntax errors, and every block trailer was good.
// The collector is returned even when a check fails.
Collector read_job(const std::string& path) {
  const auto bytes = render_test::read_file(path);
  Collector c;
  orvena::cardlang::StreamParser parser;
  parser.feed(std::span<const std::uint8_t>(bytes.data(), bytes.size()), c);
  EXPECT_TRUE(parser.idle()) << "the stream ends inside a command";
  EXPECT_TRUE(c.errors.empty()) << "syntax errors in the stream";
  for (const auto& cmd : c.commands) EXPECT_TRUE(cmd.trailer_ok) << cmd.text;
  return c;
}

// Decodes one colour panel and expects exactly one value per pixel, 642560 in all.
Bytes colour_values(const Command& c) {
  const auto d = render_test::decode_colour_payload(c.data);
  EXPECT_EQ(d.error, "") << c.text;
  EXPECT_EQ(d.values.size(), kPanelPixels) << c.text;
  return d.values;
}

// Decodes the K panel's payload and expects 80320 bytes of bits.
Bytes bit_plane(const Command& c) {
  const auto d = render_test::decode_bit_payload(c.data);
  EXPECT_EQ(d.error, "") << c.text;
  EXPECT_EQ(d.values.size(), kPlaneBytes) << c.text;
  return d.values;
}

// Bit i is bit i % 8 of byte i / 8, lowest first: i = 10 is bit 2 of byte 1. An index past a short
// plane reads as no ink, so the size failure already reported is not followed by an out-of-range
// read.
bool bit(const Bytes& plane, size_t i) { return plane.size() > i / 8 && ((plane[i / 8] >> (i % 8)) & 1); }

// Runs ImageMagick's convert with the given arguments and the output path last; the path is
// returned even when convert failed, with the failure recorded.
std::string make_picture(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(dir.file(name));
  EXPECT_EQ(run_tool(argv).status, 0) << "convert could not make " << name;
  return dir.file(name);
}

// args is taken by value because the program path is inserted in front of it.
orvena::testing::RunResult cardjob(std::vector<std::string> args) {
  args.insert(args.begin(), CARDJOB_PROGRAM);
  return run_tool(args);
}

// Command texts the program writes for side 0's header settings, the card start and the card end;
// a double-sided job repeats the header settings for side 1 straight after these.
const std::vector<std::string> kHeaderFront = {"pSCc 0 15 15", "pSBc 0 5", "pSTO 0 0", "pSVc 0 5"};
const std::vector<std::string> kCardStart = {"pSCIO 9 0", "mCM 1 2", "mCM 2 5"};
const std::vector<std::string> kCardEnd = {"mCM 5 2", "mCM 2 7"};

// Concatenates the groups in order, so an expected stream reads as header, card start, panels and
// card end.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

// Front: a landscape red-blue gradient with a black 200 x 100 rectangle; back: a portrait white
// picture with a yellow square. The job is asked for 5-bit values with near-black pixels moved to
// K. The back downloads only its yellow panel because the back carries no other ink, and it is
// still varnished.
TEST(Cardjob, DoubleSidedYmckoJobHasTheDriverFramingAndDecodablePanels) {
  ScratchDir dir;
  const auto front = make_picture(dir, "front.png",
                                  {"-size", "1004x640", "gradient:red-blue", "-fill", "black", "-draw",
                                   "rectangle 100,100 299,199"});
  const auto back = make_picture(dir, "back.png",
                                 {"-size", "640x1004", "xc:white", "-fill", "yellow", "-draw", "rectangle 10,10 50,50"});
  const auto job = dir.file("job.prn");
  const auto run = cardjob({front, back, "-o", job, "--black-from-pure", "--bpp", "5"});
  ASSERT_EQ(run.status, 0) << run.errors;

  const Collector c = read_job(job);
  EXPECT_EQ(c.texts(),
            join({{"pSTF 1"}, kHeaderFront, {"pSCc 1 15 15", "pSBc 1 5", "pSTO 1 0", "pSVc 1 5"}, kCardStart,
                  {"bGc 0 0 0 0 1004 640", "Prp 0 0", "bGc 0 1 0 0 1004 640", "Prp 0 1", "bGc 0 2 0 0 1004 640",
                   "Prp 0 2", "bGm 0 0 0 0 1004 640 0", "Prp 0 3", "Prp 0 4"},
                  {"mCM 5 2", "mRp 1", "mCM 2 5"},
                  {"bGc 1 0 0 0 1004 640", "Prp 1 0", "Prp 1 4"}, kCardEnd}));

  // Front, landscape: pixel (x, memory row r) is at (1003 - x) * 640 + (639 - r). The
  // black rectangle (picture rows 100-199, memory rows 440-539) is all K and no colour.
  const Bytes k = bit_plane(c.find("bGm 0 0 0 0 1004 640 0"));
  // Panels 1 and 2 are decoded only so that their payloads are checked for errors and size.
  const Bytes y = colour_values(c.find("bGc 0 0 0 0 1004 640"));
  colour_values(c.find("bGc 0 1 0 0 1004 640"));
  colour_values(c.find("bGc 0 2 0 0 1004 640"));
  size_t inked = 0;
  // x = 100, r = 440 gives (1003 - 100) * 640 + (639 - 440) = 577920 + 199 = 578119.
  for (int x = 0; x < 1004; ++x)
    for (int r = 0; r < 640; ++r) {
      const size_t i = size_t(1003 - x) * 640 + size_t(639 - r);
      // Picture rows 100 to 199 are memory rows 639 - 199 = 440 to 639 - 100 = 539, because rows
      // are stored bottom-up.
      const bool black = x >= 100 && x <= 299 && r >= 440 && r <= 539;
      ASSERT_EQ(bit(k, i), black) << "K at " << x << "," << r;
      if (black) {
        // Where black was taken out to K, the yellow panel must carry no ink.
        ASSERT_EQ(y[i], 0) << "Y under K at " << x << "," << r;
      }
      inked += bit(k, i);
    }
  // The rectangle is 200 columns by 100 rows, so 20000 K bits in all.
  EXPECT_EQ(inked, 200u * 100u);
  // With --bpp 5 every value lies in 0 to 31.
  for (auto v : y) ASSERT_LE(v, 31) << "5-bit value out of range";

  // Back, portrait: index = picture row * 640 + x; full yellow inside the rectangle only.
  const Bytes back_y = colour_values(c.find("bGc 1 0 0 0 1004 640"));
  // The square spans 10 to 50 inclusive on both axes, 41 x 41 pixels at the full 5-bit value 31.
  for (int row = 0; row < 1004; ++row)
    for (int x = 0; x < 640; ++x) {
      const bool yellow = x >= 10 && x <= 50 && row >= 10 && row <= 50;
      ASSERT_EQ(back_y[size_t(row) * 640 + x], yellow ? 31 : 0) << "back Y at " << x << "," << row;
    }
}

// A white landscape side with default options must download no panel at all. A portrait plasma
// picture at 7 bits with no overlay must then give values up to 127, some above 31, and no varnish
// print.
TEST(Cardjob, SevenBitsAndWhiteSides) {
  ScratchDir dir;
  const auto white = make_picture(dir, "white.png", {"-size", "1004x640", "xc:white"});
  const auto job = dir.file("white.prn");
  ASSERT_EQ(cardjob({white, "-o", job}).status, 0);
  EXPECT_EQ(read_job(job).texts(), join({{"pSTF 1"}, kHeaderFront, kCardStart, {"Prp 0 4"}, kCardEnd}))
      << "a white side downloads nothing and only varnishes";

  const auto photo = make_picture(dir, "photo.png", {"-size", "640x1004", "plasma:fractal", "-seed", "5"});
  ASSERT_EQ(cardjob({photo, "-o", job, "--bpp", "7", "--overlay", "NO"}).status, 0);
  const Collector c = read_job(job);
  EXPECT_EQ(c.texts().front(), "pSTF 1");
  // find records a failure when the command is absent, so this checks that the header carries pSTO
  // 0 2 when no overlay is asked for.
  EXPECT_EQ(c.find("pSTO 0 2").text, "pSTO 0 2");
  int above_31 = 0;
  for (const char* panel : {"bGc 0 0 0 0 1004 640", "bGc 0 1 0 0 1004 640", "bGc 0 2 0 0 1004 640"})
    for (auto v : colour_values(c.find(panel))) {
      ASSERT_LE(v, 127);
      above_31 += v > 31;
    }
  EXPECT_GT(above_31, 0) << "7-bit values expected";
  for (const auto& t : c.texts()) EXPECT_NE(t, "Prp 0 4") << "no overlay asked for";
}

// A portrait grey gradient printed on the K ribbon with --dither 0: the job header gives pSTF 0,
// and the only panel downloaded and printed is the K plane.
TEST(Cardjob, KRibbonHalftonesTheGreyPicture) {
  ScratchDir dir;
  const auto front = make_picture(dir, "grey.png", {"-size", "640x1004", "gradient:white-black", "-depth", "8"});
  const auto job = dir.file("k.prn");
  const auto run = cardjob({front, "-o", job, "--ribbon", "k", "--dither", "0"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const Collector c = read_job(job);
  EXPECT_EQ(c.texts(), join({{"pSTF 0"}, kHeaderFront, kCardStart, {"bGm 0 0 0 0 1004 640 0", "Prp 0 3"}, kCardEnd}));

  // Threshold halftoning: ink where the grey is 128 or less. Compare with the picture
  // as ImageMagick reads it (portrait: index = picture row * 640 + x).
  const auto rgb = run_tool({"convert", front, "-depth", "8", "rgb:-"});
  ASSERT_EQ(rgb.output.size(), size_t(640) * 1004 * 3);
  const Bytes k = bit_plane(c.find("bGm 0 0 0 0 1004 640 0"));
  for (size_t i = 0; i < size_t(640) * 1004; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.output.data()) + 3 * i;
    // Integer luma weights per thousand: (128, 128, 128) gives 128000 / 1000 = 128, which is
    // inked; 129 is not.
    const unsigned grey = (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u;
    ASSERT_EQ(bit(k, i), grey <= 128) << "pixel " << i << " grey " << grey;
  }
}

// A PNG of 57 bytes: the signature, a good header, and a chunk claiming 2 GB of data.
Bytes claiming_png() {
  // Byte layout: the 8-byte signature, then an IHDR chunk with length 13 and data giving 0x03EC =
  // 1004 by 0x0280 = 640, depth 8 and colour type 2, which with its CRC ends at byte 33.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const Bytes header = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x03, 0xEC, 0, 0, 0x02, 0x80, 8, 2, 0, 0, 0};
  png.insert(png.end(), header.begin(), header.end());
  png.insert(png.end(), {0, 0, 0, 0});  // its CRC: the walk does not need it
  // A chunk starting at byte 33 whose length 0x7FFFFFFF is 2147483647.
  png.insert(png.end(), {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'});
  // Padding to 57 bytes leaves 57 - 33 = 24 bytes from the second chunk's start, 12 of them after
  // its frame, which is the "holds 12" of the expected message.
  png.resize(57, 'x');
  return png;
}

// The chunk walk refuses the file before libpng sees it; the peak stays under 64 * 1024 kB only if
// nothing near the claimed size was reserved.
TEST(Cardjob, AChunkClaimingMoreThanTheFileHoldsIsRefusedWithoutReservingIt) {
  ScratchDir dir;
  const auto claims = dir.file("claims-2gb.png");
  render_test::write_file(claims, claiming_png());
  const std::string out = dir.file("out.prn");
  const auto run = cardjob({claims, "-o", dir.file("out.prn")});
  EXPECT_NE(run.status, 0);
  EXPECT_LT(run.peak_memory_kb, 64 * 1024) << "kB at most: the claimed size was reserved";
}

// Every case must fail with its message in the error output and leave neither the output file nor
// its .partial file. The cases cover an unreadable, wrongly sized, non-PNG or over-claiming
// picture, a good front followed by a bad back, an output directory that does not exist, a --bpp
// other than 5 or 7, an unknown ribbon, a dither outside 0 to 4, and a missing output option.
TEST(Cardjob, RefusesBadInputWithClearErrorsAndNoOutput) {
  ScratchDir dir;
  const auto good = make_picture(dir, "good.png", {"-size", "1004x640", "xc:white"});
  const auto small = make_picture(dir, "small.png", {"-size", "800x600", "xc:white"});
  const auto text = dir.file("text.png");
  render_test::write_file(text, {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  const auto job = dir.file("out.prn");
  const auto claims = dir.file("claims-2gb.png");  // 57 bytes whose second chunk claims 2 GB
  render_test::write_file(claims, claiming_png());
  struct Case {
    std::vector<std::string> args;
    std::string message;  // expected in the error output
  };
  const std::vector<Case> cases = {
      {{dir.file("missing.png"), "-o", job}, "cannot read " + dir.file("missing.png")},
      {{small, "-o", job}, "800x600; a card side must be 1004x640 (landscape) or 640x1004 (portrait)"},
      {{good, small, "-o", job}, "pictures are not scaled"},
      {{text, "-o", job}, "cannot read " + text},
      {{claims, "-o", job}, "the chunk at byte 33 claims 2147483647 bytes but the file holds 12 after it"},
      {{good, "-o", dir.file("no/such/dir/out.prn")}, "cannot create"},
      {{good, "-o", job, "--bpp", "6"}, "--bpp"},
      {{good, "-o", job, "--ribbon", "KO"}, "--ribbon"},
      {{good, "-o", job, "--dither", "5"}, "--dither"},
      {{good}, "--output"},
  };
  for (const auto& c : cases) {
    const auto run = cardjob(c.args);
    EXPECT_NE(run.status, 0) << c.message;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << "expected \"" << c.message << "\" in: " << run.errors;
    EXPECT_FALSE(std::filesystem::exists(job)) << c.message << ": an output file was left";
    EXPECT_FALSE(std::filesystem::exists(job + ".partial")) << c.message;
  }

  // --help must succeed and name the size rule and the main options.
  const auto help = cardjob({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part : {"refused, never scaled", "--black-from-pure", "--ribbon", "--bpp", "-o,--output"})
    EXPECT_NE(help.output.find(part), std::string::npos) << "--help lacks " << part;
}
