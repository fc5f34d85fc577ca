// orvena-ippd as CUPS's own IPP client sees it: ipptool prints pictures and raster
// pages on a card queue of a real spooler whose driver is the engine's test-only
// driver (its page checksums show what was drawn), and card attributes that no card
// carries stop the job before anything is spooled.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "ipp/card-extras.h"
#include "ipp/card-job.h"
#include "ipp/tests/ippd-process.h"
#include "platform/base/tests/test-png.h"
#include "platform/base/win32-errors.h"
#include "platform/gdi/tests/test-driver-queue.h"
#include "platform/spooler/winspool.h"

using namespace orvena::spooler::testing;
using orvena::testing::stop_program;

namespace {

// ipptool is run from this fixed path.
constexpr const char* kIpptool = "/usr/bin/ipptool";

// A picture with a red left half and a blue right half.
void write_png(const std::string& path, int width, int height) {
  // Rows top-down, 3 bytes per pixel in red, green, blue order.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      // With width 1011, columns 0 to 504 are red and 505 to 1010 blue.
      p[0] = x < width / 2 ? 220 : 20;
      p[1] = 40;
      p[2] = x < width / 2 ? 20 : 220;
    }
  // An ASSERT in a helper returns from the helper only; the test that called it carries on.
  ASSERT_TRUE(orvena::testing::write_png(path, width, height, PNG_FORMAT_RGB, pixels.data())) << path;
}

// Pages of CR80 at 300 dpi as PWG raster (sRGB, 8 bits), each a plain grey.
void write_pwg_raster(const std::string& path, std::initializer_list<std::uint8_t> greys, const char* sides) {
  // O_TRUNC lets a second call replace the file, as two tests write two.pwg.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  ASSERT_NE(raster, nullptr);
  // CR80 by its PWG name; a null would mean the CUPS library lacks the size.
  pwg_media_t* media = pwgMediaForPWG("om_cr80_54x85.6mm");
  ASSERT_NE(media, nullptr);
  for (std::uint8_t grey : greys) {
    cups_page_header2_t header;
    // Each page gets its own header at 300 dpi, 8-bit sRGB, with sides setting duplex.
    ASSERT_TRUE(cupsRasterInitPWGHeader(&header, media, "srgb_8", 300, 300, sides, nullptr));
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &header));
    // Every byte of the line is grey, so red, green and blue are equal and the page is plain grey.
    std::vector<unsigned char> line(header.cupsBytesPerLine, grey);
    for (unsigned y = 0; y < header.cupsHeight; ++y)
      ASSERT_EQ(cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine), header.cupsBytesPerLine);
  }
  // The raster stream is closed before the descriptor it writes to.
  cupsRasterClose(raster);
  close(fd);
}

// One orvena-ippd serves every test of the suite; the spooler queue comes from
// TestDriverQueueTest.
class IppServerTest : public orvena::gdi::testing::TestDriverQueueTest {
 protected:
  static void SetUpTestSuite() {
    TestDriverQueueTest::SetUpTestSuite();
    // port_ is static, so the lambdas below reach it without capture.
    port_ = orvena::ipp::testing::free_loopback_port();
    ASSERT_NE(port_, 0) << "no free port on 127.0.0.1";
    // The daemon's root is the folder, so the spool folder, log and state stay inside the test.
    ippd_ = orvena::ipp::testing::start_ippd(port_, daemon_->root());
    // Up to 30 seconds for the server to pass get-printer-attributes.test; the log is shown when
    // it never does.
    ASSERT_TRUE(
        wait_until([] { return ipptool({"get-printer-attributes.test"}).status == 0; }, std::chrono::seconds(30)))
        << "orvena-ippd did not answer on port " << port_ << ":\n"
        << read_file(daemon_->path("ippd.log"));
  }
  static void TearDownTestSuite() {
    // The server stops before the base teardown takes the spooler away.
    stop_program(ippd_);
    TestDriverQueueTest::TearDownTestSuite();
  }
  // Each test starts with an idle printer (the jobs of the one before have ended).
  void SetUp() override {
    TestDriverQueueTest::SetUp();
    // Waits up to 120 seconds for the jobs of an earlier test to end, so their cards cannot land
    // in this test's output.
    ASSERT_TRUE(wait_until([] { return printer_idle(); }, std::chrono::seconds(120)))
        << "the printer stayed busy:\n"
        << read_file(daemon_->path("ippd.log"));
    // The port file is removed so each test reads only its own cards.
    std::remove(daemon_->path("port-TEST2.out").c_str());
  }

  static bool printer_idle() {
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return false;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri().c_str());
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/GDI_Card");
    // A missing attribute reads as 0, which is not IPP_PSTATE_IDLE, so no answer counts as busy.
    const bool idle = ippGetInteger(ippFindAttribute(response, "printer-state", IPP_TAG_ENUM), 0) == IPP_PSTATE_IDLE &&
                      ippGetInteger(ippFindAttribute(response, "queued-job-count", IPP_TAG_INTEGER), 0) == 0;
    ippDelete(response);
    httpClose(http);
    return idle;
  }

  static std::string printer_reasons(const std::string& resource) {
    return orvena::ipp::testing::printer_reasons(port_, resource);
  }
  // Writes the queue's status bits through SetPrinterW level 6; the tests use it to set and clear
  // offline.
  static void set_queue_status(const char16_t* queue, DWORD status) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(queue, &printer, &defaults));
    PRINTER_INFO_6 info{status};
    EXPECT_TRUE(SetPrinterW(printer, 6, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
    ClosePrinter(printer);
  }

  // The queue "GDI Card" is reached at the resource GDI_Card.
  static std::string printer_uri() { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/GDI_Card"; }
  // ipptool with the arguments before the URI and the test files after it.
  static orvena::testing::RunResult ipptool(const std::vector<std::string>& tests,
                                            const std::vector<std::string>& options = {}) {
    // sh execs ipptool as $0 with the other words as "$@", and 2>&1 joins its errors to the output
    // that is read. -t gives the test report and -T 20 a 20-second timeout.
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", kIpptool, "-t", "-T", "20"};
    // Options go before the URI and test files after it, as ipptool reads them.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(printer_uri());
    argv.insert(argv.end(), tests.begin(), tests.end());
    return run_program(argv);
  }
  static orvena::testing::RunResult card_job(const std::string& file, const std::string& format,
                                             const std::string& sides, const std::string& track2,
                                             const std::string& chip, bool refused = false) {
    // A printer still finishing the job before answers streamed raster with "busy", and
    // a client tries again, as CUPS's ipp backend does.
    orvena::testing::RunResult run;
    // Runs again every 200 ms for up to 30 seconds while the output shows server-error-busy. The
    // result of wait_until is not checked, so the last run is returned even if it was still busy.
    wait_until(
        [&] {
          // refused picks the test file that expects the job to be stopped; the -d pairs set that
          // file's variables.
          run = ipptool({std::string(IPP_TEST_FILES) + (refused ? "/card-refused.test" : "/card-job.test")},
                        {"-f", file, "-d", "format=" + format, "-d", "sides=" + sides, "-d", "track2=" + track2, "-d",
                         "chip=" + chip});
          return run.output.find("server-error-busy") == std::string::npos;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200));
    return run;
  }
  static std::string port_output() { return read_file(daemon_->path("port-TEST2.out")); }
  // Each card ends with "end\n" in the port file; the count is a floor, so more cards also pass.
  static bool cards_out(int cards) {
    std::string out = port_output();
    int ends = 0;
    // at moves 4 past each match, the length of "end\n".
    for (std::size_t at = 0; (at = out.find("end\n", at)) != std::string::npos; at += 4) ++ends;
    return ends >= cards;
  }

  // Static so the suite-level setup and the lambdas share one port and one server process.
  static inline int port_ = 0;
  static inline pid_t ippd_ = -1;
};

TEST_F(IppServerTest, PngJpegAndRasterPagesBecomeCards) {
  // 1011 by 638 is the 638 x 1011 pixels of CR80 at 300 dpi laid landscape.
  write_png(daemon_->path("card.png"), 1011, 638);
  const std::string jpeg = daemon_->path("card.jpg");
  // The JPEG is made from the PNG with ImageMagick's convert.
  ASSERT_EQ(run_program({"/usr/bin/convert", daemon_->path("card.png"), jpeg}).status, 0) << "ImageMagick's convert";
  // Two grey pages, 60 then 180, as one duplex job.
  write_pwg_raster(daemon_->path("two.pwg"), {60, 180}, "two-sided-long-edge");

  const struct {
    std::string file, format, sides;
    const char* port;  // what reaches the printer: a page per card side
  } cases[] = {
      {daemon_->path("card.png"), "image/png", "one-sided", "page 1 0x[0-9a-f]+\nend\n"},
      {jpeg, "image/jpeg", "one-sided", "page 1 0x[0-9a-f]+\nend\n"},
      {daemon_->path("two.pwg"), "image/pwg-raster", "two-sided-long-edge",
       "page 1 0x[0-9a-f]+\npage 2 0x[0-9a-f]+\nend\n"},
      {daemon_->path("two.pwg"), "image/pwg-raster", "one-sided", "page 1 0x[0-9a-f]+\nend\npage 1 0x[0-9a-f]+\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " " + c.sides);
    // Removed per case, so each case's regex sees only its own cards.
    std::remove(daemon_->path("port-TEST2.out").c_str());
    const auto run = card_job(c.file, c.format, c.sides, ";123=45?", "none");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_NE(run.output.find("[PASS]"), std::string::npos) << run.output;
    // Only a two-page raster printed one-sided makes two cards, a page each; every other case
    // makes one.
    const int cards = c.sides == "one-sided" && c.format == "image/pwg-raster" ? 2 : 1;
    ASSERT_TRUE(wait_until([&] { return cards_out(cards); }, std::chrono::seconds(60)))
        << "no card reached the port:\n"
        << port_output() << read_file(daemon_->path("ippd.log"));
    // regex_match must cover the whole port output, so an extra page or card fails the case.
    EXPECT_TRUE(std::regex_match(port_output(), std::regex(c.port))) << port_output();
  }
}

// The same two pages are spooled straight through spool_card and then sent through the server; the
// port outputs must match byte for byte, checksums included.
TEST_F(IppServerTest, RasterPagesArriveOnTheCardAsSent) {
  // The same two pages drawn here through a DC of the queue give the checksums that
  // the printer application's card must show.
  write_pwg_raster(daemon_->path("two.pwg"), {60, 180}, "two-sided-long-edge");
  cups_page_header2_t header;
  ASSERT_TRUE(cupsRasterInitPWGHeader(&header, pwgMediaForPWG("om_cr80_54x85.6mm"), "srgb_8", 300, 300,
                                      "two-sided-long-edge", nullptr));
  std::vector<orvena::cardprint::Picture> sides;
  for (std::uint8_t grey : {60, 180}) {
    orvena::cardprint::Picture page;
    // The size comes from the PWG header, so these pictures have exactly the raster's width and
    // height.
    page.width = static_cast<int>(header.cupsWidth);
    page.height = static_cast<int>(header.cupsHeight);
    page.bits.assign(static_cast<std::size_t>(page.stride()) * page.height, grey);
    sides.push_back(std::move(page));
  }
  orvena::ipp::CardRequest request{"GDI Card", "direct", {}};
  std::string error;
  // kTrackAttributes[1] is track 2, matching the track2 value "55" of the server job below.
  ASSERT_TRUE(orvena::ipp::add_card_extra(orvena::ipp::kTrackAttributes[1], "55", request.extras, error));
  std::remove(daemon_->path("port-TEST2.out").c_str());
  ASSERT_NE(orvena::ipp::spool_card(request, sides, error), 0u) << error;
  ASSERT_TRUE(wait_until([] { return cards_out(1); }, std::chrono::seconds(30))) << port_output();
  const std::string direct = port_output();

  std::remove(daemon_->path("port-TEST2.out").c_str());
  const auto run = card_job(daemon_->path("two.pwg"), "image/pwg-raster", "two-sided-long-edge", "55", "none");
  ASSERT_NE(run.output.find("[PASS]"), std::string::npos) << run.output;
  ASSERT_TRUE(wait_until([] { return cards_out(1); }, std::chrono::seconds(60))) << port_output();
  // Equal output means the server drew the raster pages and track as the direct spool did.
  EXPECT_EQ(port_output(), direct);
}

TEST_F(IppServerTest, PrintersFollowTheQueuesAndTheirState) {
  // An off-line queue shows in the printer's state and on its web page, and clears.
  set_queue_status(u"GDI Card", PRINTER_STATUS_OFFLINE);
  EXPECT_TRUE(wait_until([] { return printer_reasons("/ipp/print/GDI_Card").find("offline") != std::string::npos; },
                         std::chrono::seconds(20)))
      << printer_reasons("/ipp/print/GDI_Card");
  const auto page = run_program({"/usr/bin/curl", "-s", "http://127.0.0.1:" + std::to_string(port_) + "/GDI_Card/"});
  // "ffline" matches both "Offline" and "offline" on the page.
  EXPECT_NE(page.output.find("ffline"), std::string::npos) << page.output;
  // Status 0 clears every bit, and the reasons must come back to "none".
  set_queue_status(u"GDI Card", 0);
  EXPECT_TRUE(wait_until([] { return printer_reasons("/ipp/print/GDI_Card") == "none"; }, std::chrono::seconds(20)))
      << printer_reasons("/ipp/print/GDI_Card");

  // A new queue gets a printer, and a deleted queue loses it.
  HANDLE added = add_printer(u"Second Card", u"TEST2", u"GDI Test Driver");
  ASSERT_NE(added, nullptr) << GetLastError();
  EXPECT_TRUE(wait_until([] { return printer_reasons("/ipp/print/Second_Card") == "none"; }, std::chrono::seconds(20)))
      << "no printer for the new queue:\n"
      << read_file(daemon_->path("ippd.log"));
  // The server keeps its state in the file it was given (never in the user's shared one).
  EXPECT_TRUE(wait_until([] { return read_file(daemon_->path("ippd.state")).find("Second Card") != std::string::npos; },
                         std::chrono::seconds(20)))
      << "the new printer did not reach the state file";
  // DeletePrinter leaves the handle open, so ClosePrinter still follows.
  EXPECT_TRUE(DeletePrinter(added)) << GetLastError();
  ClosePrinter(added);
  // An empty answer means the server no longer has a printer at that resource.
  EXPECT_TRUE(wait_until([] { return printer_reasons("/ipp/print/Second_Card").empty(); }, std::chrono::seconds(20)))
      << "the printer of the deleted queue stayed";
}

// Debian's IPP Everywhere suite (with the IPP/1.1 and 2.0 suites it includes). The
// tests it fails are the ones the README explains; any other failure is a fault.
TEST_F(IppServerTest, TheIppEverywhereSuiteFailsOnlyWhereTheReadmeExplains) {
  write_png(daemon_->path("suite.png"), 1011, 638);
  // -I keeps ipptool going past failures, and -V 2.0 asks with IPP 2.0; the picture is the file
  // the suite prints.
  const auto run = ipptool({"ipp-everywhere.test"}, {"-I", "-V", "2.0", "-f", daemon_->path("suite.png")});
  std::set<std::string> failed;
  // Captures the test name before [FAIL], trimmed of the blanks that pad it.
  const std::regex failure("\n +(.*[^ ]) +\\[FAIL\\]");
  for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), failure); it != std::sregex_iterator();
       ++it)
    failed.insert((*it)[1]);
  const std::set<std::string> explained = {"RFC 8011 section 4.2.5: Get-Printer-Attributes Operation (default)",
                                           "PWG 5100.12 section 6.2 - Required Printer Description Attributes",
                                           "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"};
  // Set equality fails on a new failure and also on an explained one that now passes.
  EXPECT_EQ(failed, explained) << run.output;
  std::size_t passed = 0;
  for (std::size_t at = 0; (at = run.output.find("[PASS]", at)) != std::string::npos; at += 6) ++passed;
  // Fewer than 25 passes means the suite stopped early.
  EXPECT_GE(passed, 25u) << "the suite stopped early:\n" << run.output;
  // The README's figures come from here (--gtest_output=xml keeps them).
  RecordProperty("passed", static_cast<int>(passed));
  RecordProperty("ipptool_output", run.output);
}

TEST_F(IppServerTest, CardAttributesThatNoCardCarriesStopTheJobBeforeAnythingIsSpooled) {
  write_png(daemon_->path("small.png"), 40, 30);
  // One row refuses a '}' on track 2, the other a chip value outside none, contact and
  // contactless.
  for (const auto& [track2, chip] : {std::pair<std::string, std::string>{"12}34", "none"}, {"1234", "bogus"}}) {
    SCOPED_TRACE(track2 + " / " + chip);
    const auto run = card_job(daemon_->path("small.png"), "image/png", "one-sided", track2, chip, true);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("[FAIL]"), std::string::npos) << run.output;
  }
  // The port file never appears, so neither refused job reached the printer.
  EXPECT_FALSE(orvena::testing::file_exists(daemon_->path("port-TEST2.out"))) << "a refused job reached the printer:\n"
                                                                              << port_output();
}

// The driver's own format is listed (it routes pictures to our filter) but prints nothing;
// nor does a document PAPPL cannot tell. Either ends aborted and reaches no card.
TEST_F(IppServerTest, ADocumentInTheDriversOwnFormatOrOfNoKnownKindIsAbortedNotPrinted) {
  write_png(daemon_->path("raw.png"), 40, 30);
  orvena::testing::write_file(daemon_->path("raw.txt"), "neither a picture nor a raster\n");
  // The driver's own format with a PNG inside, and a text file of no known kind.
  const std::pair<std::string, std::string> cases[] = {{"raw.png", "application/vnd.orvena-card"},
                                                       {"raw.txt", "application/octet-stream"}};
  for (const auto& [file, format] : cases) {
    SCOPED_TRACE(format);
    std::remove(daemon_->path("port-TEST2.out").c_str());
    const auto run = ipptool({std::string(IPP_TEST_FILES) + "/raw-refused.test"},
                             {"-f", daemon_->path(file), "-d", "format=" + format});
    // raw-refused.test checks the abort, so no [FAIL] means the job ended aborted.
    EXPECT_EQ(run.output.find("[FAIL]"), std::string::npos) << run.output << read_file(daemon_->path("ippd.log"));
    EXPECT_FALSE(orvena::testing::file_exists(daemon_->path("port-TEST2.out"))) << "the document reached the printer:\n"
                                                                                << port_output();
  }
}

}  // namespace
