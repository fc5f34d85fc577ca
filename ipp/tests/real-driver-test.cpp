// orvena-ippd on a queue of the real driver: a private cupsd's driverless queue prints
// pictures and PDFs, landscape and portrait, with plain `lp`, each card made by
// liborvenadrv.so, supervised by the language monitor, carried over virtual USB to
// vprinter, whose picture of the card is compared with the input. A ribbon running out
// while a card prints shows in `lpstat` and on the printer's web page; a refill and the
// user's "retry" let the job finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ipp/tests/ippd-process.h"
#include "ipp/tests/private-cupsd.h"
#include "langmon/tests/langmon-rig.h"
#include "tools/vprinter/card-image.h"

namespace {

using langmon_test::Rig;
using orvena::testing::read_file;
using orvena::testing::run_program;
using orvena::testing::wait_until;
using namespace std::chrono_literals;

// The test picture (u to the right, v down, both 0 to 1): four colour fields, so that a
// card turned, mirrored, shifted or scaled differs. Printed landscape (the card's shape)
// or portrait.
struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb kFields[2][2] = {{{200, 40, 40}, {40, 150, 70}}, {{40, 70, 190}, {230, 190, 40}}};
Rgb pattern(double u, double v) { return kFields[v < 0.5 ? 0 : 1][u < 0.5 ? 0 : 1]; }

constexpr double kCardLongMm = 85.6, kCardShortMm = 54.0;

// What the landscape card shows at (u, v): a landscape picture as it is, a portrait one
// turned a quarter clockwise (its top along the card's right edge), the way the driver
// lays out a portrait card and CUPS turns a portrait page onto the card.
Rgb card_pattern(bool landscape, double u, double v) { return landscape ? pattern(u, v) : pattern(v, 1 - u); }

// The picture at 856 x 540 pixels or 540 x 856 (the card's proportions, not its 300 dpi
// size: the printer scales).
std::string write_pattern_png(const std::string& path, bool landscape) {
  const int width = landscape ? 856 : 540, height = landscape ? 540 : 856;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb c = pattern((x + 0.5) / width, (y + 0.5) / height);
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  return orvena::vprinter::write_png(path, rgb, width, height) ? "" : "cannot write " + path;
}

// The picture as a one-page PDF of the card's size, the four fields as filled rectangles.
std::string pattern_pdf(bool landscape) {
  const double long_side = kCardLongMm * 72 / 25.4, short_side = kCardShortMm * 72 / 25.4;
  const double w = landscape ? long_side : short_side, h = landscape ? short_side : long_side;
  std::string content;
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 2; ++column) {
      const Rgb c = kFields[row][column];
      char fill[160];
      // PDF's y axis points up: the top row is the upper half.
      std::snprintf(fill, sizeof fill, "%.4f %.4f %.4f rg %.3f %.3f %.3f %.3f re f\n", c.r / 255.0, c.g / 255.0,
                    c.b / 255.0, column * w / 2, (1 - row) * h / 2, w / 2, h / 2);
      content += fill;
    }
  char box[80];
  std::snprintf(box, sizeof box, "[0 0 %.3f %.3f]", w, h);
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

// How far a card's picture is from the test picture.
struct Difference {
  double mean = 0;       // mean absolute difference over all channels (0 to 255)
  double far_share = 0;  // share of pixels with a channel more than 96 off
};

// The tolerance. The driver sends colour at 5 bits per pixel with dithering, the overlay
// shows as a faint hatch, and scaling and JPEG blur the edges between the fields by a pixel
// or two: the cards measure a mean difference of 2 to 3 and at most 0.5 % of far pixels.
// A card turned by 180 degrees measures 60 and more; one shifted or scaled by 1 % of its
// size puts about 2 % of its pixels on the wrong field.
constexpr double kMeanTolerance = 6.0;
constexpr double kFarShareTolerance = 0.01;

Difference compare_with_pattern(const std::vector<std::uint8_t>& rgb, int width, int height, bool landscape) {
  long long sum = 0, far = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb want = card_pattern(landscape, (x + 0.5) / width, (y + 0.5) / height);
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const int diffs[3] = {std::abs(p[0] - want.r), std::abs(p[1] - want.g), std::abs(p[2] - want.b)};
      sum += diffs[0] + diffs[1] + diffs[2];
      far += *std::max_element(diffs, diffs + 3) > 96;
    }
  const double pixels = static_cast<double>(width) * height;
  return {static_cast<double>(sum) / (pixels * 3), static_cast<double>(far) / pixels};
}

class IppRealDriverTest : public ::testing::Test {
 protected:
  static constexpr const char* kResource = "/ipp/print/Card";
  static constexpr const char* kRibbonOutText = "Out of ink.";

  static void SetUpTestSuite() {
    unavailable_ = orvena::ipp::testing::PrivateCupsd::unavailable();
    if (!unavailable_.empty()) return;
    try {
      rig_ = std::make_unique<Rig>();
      cupsd_ = std::make_unique<orvena::ipp::testing::PrivateCupsd>();
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    port_ = orvena::ipp::testing::free_loopback_port();
    ASSERT_NE(port_, 0) << "no free port on 127.0.0.1";
    ippd_ = orvena::ipp::testing::start_ippd(port_, rig_->root());
    ASSERT_TRUE(wait_until([] { return !orvena::ipp::testing::printer_reasons(port_, kResource).empty(); }, 30s))
        << "orvena-ippd has no printer for the queue \"Card\":\n"
        << ippd_log();
    const auto run = lp_command({"/usr/sbin/lpadmin", "-p", "Card", "-E", "-v", uri(), "-m", "everywhere"});
    ASSERT_EQ(run.status, 0) << run.output << cupsd_->error_log();
  }
  static void TearDownTestSuite() {
    cupsd_.reset();
    orvena::testing::stop_program(ippd_);
    rig_.reset();
  }
  void SetUp() override {
    if (!unavailable_.empty()) GTEST_SKIP() << unavailable_;
    ASSERT_TRUE(rig_ && cupsd_) << "the rig did not start";
  }

  static std::string uri() { return "ipp://127.0.0.1:" + std::to_string(port_) + kResource; }
  static std::string ippd_log() { return read_file(rig_->root() + "/ippd.log"); }
  // A CUPS command against the private cupsd, its error output with its output.
  static orvena::testing::RunResult lp_command(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, {"-h", cupsd_->socket()});
    argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    return run_program(argv);
  }
  // The private cupsd has no job of "Card" left that has not completed.
  static bool cups_jobs_done() {
    const auto run = lp_command({"/usr/bin/lpstat", "-o", "Card"});
    return run.status == 0 && run.output.find("Card-") == std::string::npos;
  }
  static std::string lpstat_printer() { return lp_command({"/usr/bin/lpstat", "-l", "-p", "Card"}).output; }
  static std::string web_page() {
    return run_program({"/usr/bin/curl", "-s", "http://127.0.0.1:" + std::to_string(port_) + "/Card/"}).output;
  }
  // The card pictures vprinter has made, in the order the cards left it.
  static std::vector<std::string> fronts() {
    std::vector<std::string> files;
    for (const auto& file : rig_->pictures())
      if (file.ends_with("-front.png")) files.push_back(file);
    std::sort(files.begin(), files.end());
    return files;
  }
  static std::string diagnosis() {
    return "\n--- cupsd\n" + cupsd_->error_log() + "\n--- orvena-ippd\n" + ippd_log() + "\n--- monitor\n" +
           ::testing::PrintToString(rig_->trace().status_texts());
  }

  static inline std::string unavailable_;
  static inline std::unique_ptr<Rig> rig_;
  static inline std::unique_ptr<orvena::ipp::testing::PrivateCupsd> cupsd_;
  static inline int port_ = 0;
  static inline pid_t ippd_ = -1;
};

TEST_F(IppRealDriverTest, LpOfPngJpegAndPdfPrintsTheirPictureUprightInBothOrientations) {
  for (const bool landscape : {true, false}) {
    const std::string stem = rig_->root() + (landscape ? "/landscape" : "/portrait");
    ASSERT_EQ(write_pattern_png(stem + ".png", landscape), "");
    const auto convert = run_program({"/usr/bin/convert", stem + ".png", "-quality", "92", stem + ".jpg"});
    ASSERT_EQ(convert.status, 0) << "ImageMagick's convert: " << convert.errors;
    orvena::testing::write_file(stem + ".pdf", pattern_pdf(landscape));
  }

  // Plain lp, as any application prints: CUPS sends pictures as they are and turns PDF
  // into raster. A landscape PDF with orientation-requested=4 (IPP's "landscape") must
  // come out as it does without.
  const struct {
    const char* name;
    const char* file;
    bool landscape;
    std::vector<std::string> options;
  } cases[] = {
      {"landscape PNG", "/landscape.png", true, {}},
      {"landscape JPEG", "/landscape.jpg", true, {}},
      {"landscape PDF", "/landscape.pdf", true, {}},
      {"landscape PDF orientation-requested=4", "/landscape.pdf", true, {"-o", "orientation-requested=4"}},
      {"portrait PNG", "/portrait.png", false, {}},
      {"portrait JPEG", "/portrait.jpg", false, {}},
      {"portrait PDF", "/portrait.pdf", false, {}},
  };
  const std::size_t wanted = std::size(cases);
  // All go at once; the queue prints them in turn, one card each.
  for (const auto& c : cases) {
    std::vector<std::string> argv{"/usr/bin/lp", "-d", "Card"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(rig_->root() + c.file);
    const auto run = lp_command(argv);
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.output;
  }
  ASSERT_TRUE(wait_until([&] { return fronts().size() >= wanted && cups_jobs_done(); }, 300s))
      << fronts().size() << " of " << wanted << " cards printed" << diagnosis();
  const auto cards = fronts();
  ASSERT_EQ(cards.size(), wanted) << "one card per job";
  for (std::size_t i = 0; i < wanted; ++i) {
    SCOPED_TRACE(std::string(cases[i].name) + ": " + cards[i]);
    std::vector<std::uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(orvena::vprinter::read_png(cards[i], rgb, width, height));
    const Difference d = compare_with_pattern(rgb, width, height, cases[i].landscape);
    EXPECT_LT(d.mean, kMeanTolerance);
    EXPECT_LT(d.far_share, kFarShareTolerance);
    RecordProperty(std::string(cases[i].name) + " mean_difference", std::to_string(d.mean));
    RecordProperty(std::string(cases[i].name) + " far_share", std::to_string(d.far_share));
  }
}

// The ribbon runs out at the printer: the card's job waits for the user's answer, and
// CUPS and the web page say why; the user refills the ribbon and answers "retry" in
// `orvena supervise` (as in the tray application's pop-up), and the card comes out.
TEST_F(IppRealDriverTest, ARibbonOutShowsInCupsAndOnTheWebPageUntilARefillAndRetryFinishTheJob) {
  orvena::testing::Child supervise({ORVENA_PATH, "supervise", "-P", "Card"}, {.merge_errors = true});
  ASSERT_TRUE(supervise.wait_for_output("supervising \"Card\"")) << supervise.output();
  const std::size_t cards_before = fronts().size();
  ASSERT_EQ(rig_->ctl("set ribbon-out"), "ok\n");

  const std::string png = rig_->root() + "/ribbon.png";
  ASSERT_EQ(write_pattern_png(png, true), "");
  const auto run = lp_command({"/usr/bin/lp", "-d", "Card", png});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(supervise.wait_for_output("retry, abort or continue?", 120s)) << "the job did not stop at the ribbon:\n"
                                                                            << supervise.output() << diagnosis();
  EXPECT_TRUE(wait_until([] { return lpstat_printer().find("marker-supply-empty") != std::string::npos; }, 60s))
      << lpstat_printer();
  RecordProperty("lpstat_during_the_fault", lpstat_printer());
  // PAPPL's page gives the reason in its own words, the ones of an ink printer.
  EXPECT_TRUE(wait_until([] { return web_page().find(kRibbonOutText) != std::string::npos; }, 20s)) << web_page();

  ASSERT_EQ(rig_->ctl("clear ribbon-out"), "ok\n");
  supervise.write_line("retry");
  ASSERT_TRUE(wait_until([&] { return fronts().size() > cards_before && cups_jobs_done(); }, 180s))
      << "the job did not finish after the refill:\n"
      << supervise.output() << diagnosis();
  EXPECT_TRUE(wait_until([] { return lpstat_printer().find("marker-supply-empty") == std::string::npos; }, 30s))
      << lpstat_printer();
  EXPECT_TRUE(wait_until([] { return web_page().find(kRibbonOutText) == std::string::npos; }, 20s)) << web_page();
  EXPECT_TRUE(wait_until([] { return orvena::ipp::testing::printer_reasons(port_, kResource) == "none"; }, 20s))
      << orvena::ipp::testing::printer_reasons(port_, kResource);
  const auto completed = lp_command({"/usr/bin/lpstat", "-W", "completed", "-o", "Card"});
  EXPECT_NE(completed.output.find("Card-"), std::string::npos) << "the CUPS job did not complete:\n"
                                                               << completed.output;
  EXPECT_EQ(supervise.stop(), 0);
}

}  // namespace
