// Printing a layout through a printer DC on a real spooler queue with the test-only
// driver: what the driver receives (marker texts, the pass-through escape, HALFTONE
// pictures, copies), what the job carries to the port, and the cardprint command
// following its job to the end.
#include <gtest/gtest.h>
#include <png.h>

#include <regex>
#include <string>

#include "platform/base/tests/test-png.h"
#include "platform/base/win32-errors.h"
#include "platform/gdi/tests/test-driver-queue.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "tools/cardprint/card-print.h"

using namespace orvena::spooler::testing;

namespace orvena::cardprint {
namespace {

// Queue name used in print requests and in the expected driver log. The spooler calls below spell
// the same name as UTF-16.
constexpr const char* kQueueName = "GDI Card";

class CardPrintTest : public orvena::gdi::testing::TestDriverQueueTest {
 protected:
  void SetUp() override {
    TestDriverQueueTest::SetUp();
    // Deletes the port output of an earlier test, so port_output holds only this test's jobs.
    std::remove(daemon_->path("port-TEST2.out").c_str());
  }
  static std::string port_output() { return read_file(daemon_->path("port-TEST2.out")); }
  // True once the job is no longer on the queue, which means the port has received all of it.
  static bool job_done(DWORD job) { return job_gone(u"GDI Card", job); }
};

TEST_F(CardPrintTest, TheDriverReceivesMarkerTextsCardCommandsAndHalftonePictures) {
  write_file(daemon_->path("photo.png"), "");
  {
    // A 2 x 2 picture, written with libpng.
    const std::uint8_t pixels[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // 2 x 2 RGB needs 12 bytes, three per pixel, rows top-down.
    ASSERT_TRUE(orvena::testing::write_png(daemon_->path("photo.png"), 2, 2, PNG_FORMAT_RGB, pixels));
  }
  write_file(daemon_->path("badge.json"), R"({"document": "Badge", "sides": [
    {"items": [
      {"raw": "\u001bMA\r"},
      {"image": "photo.png", "x": 0, "y": 0, "width": 1004, "height": 640},
      {"text": "Ada", "x": 40, "y": 40, "font": "DejaVu Sans", "size": 12, "color": "#000000"},
      {"magnetic": 2, "data": "12345"},
      {"chip": "contactless"}
    ]},
    {"items": [{"image": "photo.png", "mode": "coloroncolor", "width": 100, "height": 100}]}
  ]})");
  CardLayout layout;
  LayoutPictures pictures;
  std::string error;
  ASSERT_TRUE(load_layout(daemon_->path("badge.json"), layout, error)) << error;
  ASSERT_TRUE(load_layout_pictures(layout, pictures, error)) << error;
  // Asks for 2 copies, which the expected DrvEnablePDEV line checks. A job number of 0 means
  // failure, with the reason in error.
  const DWORD job = print_layout(layout, pictures, PrintRequest{kQueueName, "", 2}, error);
  ASSERT_NE(job, 0u) << error;

  const std::string calls = log();
  // (.*\n)* skips whatever calls come between enabling the device and starting the document. The
  // front picture has no mode, so it takes the halftone default (mode=4); the back asks for
  // coloroncolor (mode=3). The magnetic item reaches the driver as the marker text {212345}, its
  // track 2 followed by its data.
  const std::regex expected(
      "DrvEnablePDEV device=GDI Card output=TEST2 copies=2\n"
      "(.*\n)*DrvStartDoc Badge job=" +
      std::to_string(job) +
      "\n"
      "DrvStartPage abort=0\n"
      "DrvEscape 19 in=6\n"
      "DrvStretchBlt mode=4\n"
      "DrvTextOut [^\n]* text=Ada\n"
      "DrvTextOut [^\n]* text=\\{212345\\}\n"
      "DrvTextOut [^\n]* text=\\{5\\}\n"
      "DrvSendPage\n"
      "DrvStartPage abort=0\n"
      "DrvStretchBlt mode=3\n"
      "DrvSendPage\n"
      "DrvEndDoc fl=0 abort=0\n");
  EXPECT_TRUE(std::regex_search(calls, expected)) << calls;

  // The port receives the job later and on its own, so the test polls for up to 20 seconds before
  // reading the port output.
  ASSERT_TRUE(wait_until([&] { return job_done(job); }, std::chrono::seconds(20))) << "job " << job << " stayed queued";
  // The raw bytes arrive first and untouched, then one "page N" line per side, then "end". The hex
  // value changes from run to run, so any hex is accepted.
  EXPECT_TRUE(std::regex_match(port_output(), std::regex("\x1b"
                                                         "MA\rpage 1 0x[0-9a-f]+\npage 2 0x[0-9a-f]+\nend\n")))
      << port_output();
}

TEST_F(CardPrintTest, AFailingItemAbortsTheDocumentSoNoCardIsSpent) {
  CardLayout layout;
  std::string error;
  ASSERT_TRUE(parse_layout(R"({"sides": [{"items": [{"text": "first"}, {"image": "never-loaded.png"}]}]})", "l.json",
                           daemon_->root(), layout, error));
  // The layout's image item has no picture in the empty LayoutPictures, so drawing fails after the
  // text has already gone to the driver.
  const DWORD job = print_layout(layout, LayoutPictures{}, PrintRequest{kQueueName, "t", 1}, error);
  EXPECT_EQ(job, 0u);
  EXPECT_NE(error.find("drawing the front: the picture"), std::string::npos) << error;
  // fl=1 in the DrvEndDoc log line marks an aborted document rather than one that was ended
  // normally.
  EXPECT_NE(std::string(log()).find("DrvEndDoc fl=1"), std::string::npos) << "the document was not aborted";
  DWORD needed = 0, count = 0;
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"GDI Card"), &h, nullptr));
  EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
  ClosePrinter(h);
  EXPECT_EQ(count, 0u) << "an aborted card stayed in the queue";
}

// With no option the command waits, prints progress lines and ends with "completed". With
// --no-wait it prints only the job number, which the test then follows itself.
TEST_F(CardPrintTest, TheCommandFollowsItsJobOrLeavesItWithNoWait) {
  write_file(daemon_->path("one.json"), R"({"sides": [{"items": [{"raw": "ONE"}]}]})");
  auto run = run_program({CARDPRINT_PROGRAM, "-P", kQueueName, daemon_->path("one.json"), "--title", "one card"},
                         {.merge_errors = true});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::regex_search(
      run.output, std::regex("^job [0-9]+ queued on \"GDI Card\"\n(job [0-9]+: .*\n)*job [0-9]+ completed\n$")))
      << run.output;
  // The raw text "ONE" is followed directly by the page line, with no separator added.
  EXPECT_TRUE(std::regex_match(port_output(), std::regex("ONEpage 1 0x[0-9a-f]+\nend\n"))) << port_output();

  run = run_program({CARDPRINT_PROGRAM, "-P", kQueueName, daemon_->path("one.json"), "--no-wait"});
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(std::regex_match(run.output, std::regex("[0-9]+\n"))) << run.output;
  const auto job = static_cast<DWORD>(std::stoul(run.output));
  EXPECT_TRUE(wait_until([&] { return job_done(job); }, std::chrono::seconds(20))) << "job " << job << " stayed queued";
}

// Two PNG files instead of a layout print as front and back. A 4 x 2 grey picture takes 8 bytes,
// one per pixel.
TEST_F(CardPrintTest, TwoPicturesMakeAFrontAndABackStretchedWithHalftone) {
  for (const char* name : {"front.png", "back.png"}) {
    const std::uint8_t pixels[8] = {0, 50, 100, 150, 200, 250, 30, 60};
    ASSERT_TRUE(orvena::testing::write_png(daemon_->path(name), 4, 2, PNG_FORMAT_GRAY, pixels));
  }
  const auto run =
      run_program({CARDPRINT_PROGRAM, "-P", kQueueName, daemon_->path("front.png"), daemon_->path("back.png")});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::regex_match(port_output(), std::regex("page 1 0x[0-9a-f]+\npage 2 0x[0-9a-f]+\nend\n")))
      << port_output();
}

}  // namespace
}  // namespace orvena::cardprint
