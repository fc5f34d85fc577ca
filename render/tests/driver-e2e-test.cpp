// The real driver end to end: a card layout drawn by cardprint's code through the engine,
// the driver's job spooled on a queue served by the language monitor, carried over
// virtual USB to the virtual printer, whose picture of each side is compared with the
// preview of the same layout. Also the device the engine enables on such a queue: its
// capabilities, its settings and the ribbon the printer answered.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "langmon/tests/langmon-rig.h"
#include "platform/base/wide-string.h"
#include "platform/gdi/wingdi.h"
#include "render/card-settings.h"
#include "tools/cardprint/card-print.h"
#include "tools/vprinter/card-image.h"

namespace {

using langmon_test::Rig;
using langmon_test::TraceLog;

// Keeps the driver loaded (and its trace channel open) while the test reads the trace.
class DriverModule {
 public:
  DriverModule() : module_(dlopen(ORVENA_DRIVER_PACKAGE "/liborvenadrv.so", RTLD_NOW | RTLD_LOCAL)) {}
  ~DriverModule() {
    if (module_) dlclose(module_);
  }
  bool loaded() const { return module_ != nullptr; }

 private:
  void* module_;
};

struct Difference {
  double mean = 0;       // mean absolute difference of all channels
  double far_share = 0;  // share of pixels with a channel more than 96 off
};

// The printer's picture (RGB, top-down) against the preview raster (BGR, bottom-up).
Difference compare(const std::vector<std::uint8_t>& picture, const orvena::cardprint::SideRaster& preview) {
  Difference d;
  long long sum = 0, far = 0;
  for (int y = 0; y < preview.height; ++y) {
    const std::uint8_t* row = preview.bits.data() + std::size_t(preview.height - 1 - y) * preview.stride();
    for (int x = 0; x < preview.width; ++x) {
      const std::uint8_t* p = &picture[(std::size_t(y) * preview.width + x) * 3];
      const std::uint8_t* q = row + x * 3;
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int diff = std::abs(int(p[c]) - int(q[2 - c]));
        sum += diff;
        worst = std::max(worst, diff);
      }
      far += worst > 96;
    }
  }
  const double pixels = double(preview.width) * preview.height;
  d.mean = double(sum) / (pixels * 3);
  d.far_share = double(far) / pixels;
  return d;
}

// Prints the layout on "Card" and waits for the job's end; the job id, 0 on failure.
unsigned print_layout_file(Rig& rig, const std::string& json, orvena::cardprint::CardLayout& layout,
                           orvena::cardprint::LayoutPictures& pictures) {
  const std::string path = rig.root() + "/layout.json";
  orvena::testing::write_file(path, json);
  std::string error;
  EXPECT_TRUE(orvena::cardprint::load_layout(path, layout, error)) << error;
  EXPECT_TRUE(orvena::cardprint::load_layout_pictures(layout, pictures, error)) << error;
  const unsigned job =
      orvena::cardprint::print_layout(layout, pictures, orvena::cardprint::PrintRequest{"Card", "", 1}, error);
  EXPECT_NE(job, 0u) << error;
  if (job) {
    EXPECT_TRUE(orvena::testing::wait_until([&] { return rig.job_gone(job); })) << "job " << job << " stuck";
  }
  return job;
}

TEST(DriverEndToEnd, TheEngineEnablesTheRealDriverOnAMonitoredQueue) {
  Rig rig;
  DriverModule driver;
  ASSERT_TRUE(driver.loaded()) << dlerror();
  TraceLog renderer("Orvena Renderer");
  HDC dc = CreateDCW(nullptr, u"Card", nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << "the engine did not enable the driver";
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1004);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 640);
  DeleteDC(dc);
  for (const char* line :
       {"DrvEnableDriver()", "DrvEnablePDEV():", "Load_Settings(): GetPrinterData(OrvenaData) not found",
        "CommonStart: Load_Default", "RFID: 1 ", "DrvEnableSurface()", "DrvDisablePDEV() done"})
    EXPECT_TRUE(renderer.wait_for(line)) << "no \"" << line << "\" in the trace:\n" << renderer.text();
}

TEST(DriverEndToEnd, AYmckoCardReachesThePrinterAsItsPreviewShowsIt) {
  Rig rig;
  DriverModule driver;
  TraceLog renderer("Orvena Renderer");
  orvena::cardprint::CardLayout layout;
  orvena::cardprint::LayoutPictures pictures;
  const unsigned job = print_layout_file(rig, R"({"document": "e2e", "sides": [{"items": [
      {"rect": [0, 0, 1004, 160], "fill": "#1F3A68"},
      {"rect": [40, 200, 300, 380], "fill": "#E8C020", "stroke": "#C02020", "stroke_width": 6},
      {"ellipse": [420, 220, 260, 260], "fill": "#20A060"},
      {"text": "Ada Example", "x": 380, "y": 520, "font": "DejaVu Sans", "size": 18, "bold": true, "color": "#000000"},
      {"line": [40, 620, 960, 620], "stroke": "#000000", "stroke_width": 4}
    ]}]})",
                                         layout, pictures);
  ASSERT_NE(job, 0u);
  EXPECT_TRUE(rig.job_succeeded(job));
  std::vector<std::string> commands;
  for (const auto& c : rig.commands()) commands.push_back(c.text());
  // The monitor keeps the ribbon command to itself; the black text goes to the K panel
  // (the queue's default black mode takes black from the text surface).
  for (const char* c : {"pSCc 0 15 15", "pSCIO 0 0", "bGc 0 0 0 0 1004 640", "Prp 0 2", "bGm 0 0 0 0 1004 640 0",
                        "Prp 0 3", "Prp 0 4", "mCM 2 7"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end())
        << c << " never reached the printer: " << ::testing::PrintToString(commands);
  EXPECT_TRUE(renderer.wait_for("OUTPUT DONE: MonoSide FrontFace YMCKO")) << renderer.text();
  EXPECT_TRUE(renderer.wait_for("after ask: TypeOfRibbon YMCKO")) << "the ribbon was not asked at the job start";

  ASSERT_TRUE(orvena::testing::wait_until([&] { return !rig.pictures().empty(); })) << "no picture of the card";
  std::vector<std::uint8_t> picture;
  int width = 0, height = 0;
  ASSERT_TRUE(orvena::vprinter::read_png(rig.pictures().front(), picture, width, height));
  orvena::cardprint::SideRaster preview;
  std::string error;
  ASSERT_TRUE(orvena::cardprint::render_side(layout, pictures, 0, preview, error)) << error;
  ASSERT_EQ(width, preview.width);
  ASSERT_EQ(height, preview.height);
  const Difference d = compare(picture, preview);
  // Colour goes out at 5 bits per pixel with dithering, and the overlay is drawn as a
  // faint hatch: small differences everywhere, large ones nowhere.
  EXPECT_LT(d.mean, 8.0) << rig.pictures().front();
  EXPECT_LT(d.far_share, 0.01) << rig.pictures().front();
  RecordProperty("mean_difference", std::to_string(d.mean));
  RecordProperty("far_share", std::to_string(d.far_share));
}

TEST(DriverEndToEnd, ADoubleSidedCardWithTracksAndAChipIsTurnedEncodedAndPrintedOnBothSides) {
  Rig rig;
  DriverModule driver;
  TraceLog renderer("Orvena Renderer");
  orvena::render::CardSettings settings;
  std::string error;
  ASSERT_TRUE(orvena::render::read_card_settings(u"Card", settings, error)) << error;
  for (const char* change : {"double_sided=1", "magnetic_encoding=1", "chip_markers=1", "chip_kind=contact"}) {
    const std::string text = change;
    const auto eq = text.find('=');
    ASSERT_TRUE(orvena::render::set_setting(settings, text.substr(0, eq), text.substr(eq + 1), error)) << error;
  }
  DWORD code = 0;
  ASSERT_TRUE(orvena::render::write_card_settings(u"Card", settings, code, error)) << error;

  orvena::cardprint::CardLayout layout;
  orvena::cardprint::LayoutPictures pictures;
  const unsigned job = print_layout_file(rig, R"({"document": "two sides", "sides": [
      {"items": [{"rect": [0, 0, 1004, 200], "fill": "#C02060"},
                 {"text": "FRONT", "x": 60, "y": 300, "font": "DejaVu Sans", "size": 24, "color": "#000000"},
                 {"magnetic": 1, "data": "ADA^EXAMPLE"}, {"magnetic": 2, "data": "004217"}, {"chip": "contact"}]},
      {"items": [{"ellipse": [300, 100, 400, 400], "fill": "#2060C0"},
                 {"text": "BACK", "x": 60, "y": 540, "font": "DejaVu Sans", "size": 14, "color": "#000000"}]}]})",
                                         layout, pictures);
  ASSERT_NE(job, 0u);
  EXPECT_TRUE(rig.job_succeeded(job)) << ::testing::PrintToString(rig.trace().status_texts()) << renderer.text();
  std::vector<std::string> commands;
  for (const auto& c : rig.commands()) commands.push_back(c.text());
  // In order: the chip station, the tracks, the front's panels, the turn, the back's, out.
  const std::vector<std::string> expected = {"pSPSC 1 0",    "mCM 2 3", "mCM 3 2", "mCM 2 5", "eMb 1 ADA^EXAMPLE",
                                             "eMb 2 004217", "eMw 0",   "Prp 0 4", "mRp 1",   "Prp 1 4",
                                             "mCM 2 7"};
  auto at = commands.begin();
  for (const std::string& c : expected) {
    at = std::find(at, commands.end(), c);
    ASSERT_NE(at, commands.end()) << c << " did not come in order: " << ::testing::PrintToString(commands);
  }
  EXPECT_TRUE(renderer.wait_for("OUTPUT DONE: DoubleSide BackFace YMCKO")) << renderer.text();

  ASSERT_TRUE(orvena::testing::wait_until([&] { return rig.pictures().size() == 2; })) << "not two pictures";
  std::vector<std::string> files = rig.pictures();
  std::sort(files.begin(), files.end());  // card-0001-back.png, card-0001-front.png
  for (std::size_t side = 0; side < 2; ++side) {
    SCOPED_TRACE(side == 0 ? "front" : "back");
    std::vector<std::uint8_t> picture;
    int width = 0, height = 0;
    ASSERT_TRUE(orvena::vprinter::read_png(files[1 - side], picture, width, height));
    orvena::cardprint::SideRaster preview;
    ASSERT_TRUE(orvena::cardprint::render_side(layout, pictures, side, preview, error)) << error;
    const Difference d = compare(picture, preview);
    EXPECT_LT(d.mean, 8.0) << files[1 - side];
    EXPECT_LT(d.far_share, 0.01) << files[1 - side];
  }
}

}  // namespace
