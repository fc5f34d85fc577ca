// The drawing hooks of the real liborvenadrv.so, reached the way an application reaches
// them: drawing calls on a printer DC of a real spooler's queue, which the engine hands
// to the driver's table. Checked: the hook's trace line (drained by tracecat), where the
// drawing landed (card or text raster), the markers and the glyph-index trace.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "render/pdev.h"

using namespace orvena::spooler::testing;

namespace {

// Copies the GPC file and the driver library into the folder it is given, overwriting any already
// there; SetUpTestSuite passes it to the daemon as its third option.
void install_driver(const std::string& root) {
  namespace fs = std::filesystem;
  fs::copy_file(ORVENA_GPC_FILE, root + "/orvena.gpc", fs::copy_options::overwrite_existing);
  fs::copy_file(ORVENA_DRIVER_FILE, root + "/liborvenadrv.so", fs::copy_options::overwrite_existing);
}

// Non-white pixels of a raster inside a rectangle; with exact, those of that colour only.
int count_pixels(HSURF hsurf, RECT r, const BYTE* exact = nullptr) {
  // The rectangle is half-open, left and top in and right and bottom out, so {10, 10, 50, 50}
  // counts 40 x 40 = 1600 pixels; nothing here clips it to the surface.
  SURFOBJ* so = EngLockSurface(hsurf);
  int n = 0;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      // Each pixel is three bytes and each row starts lDelta bytes after the one above; the
      // ptrdiff_t cast keeps the product signed, so a negative stride also steps correctly.
      const BYTE* p = static_cast<const BYTE*>(so->pvScan0) + std::ptrdiff_t(y) * so->lDelta + 3 * x;
      // ANDing the three bytes gives 255 only when all three are 255, so any pixel that is not
      // pure white counts; with exact, the bytes are compared in stored order.
      if (exact ? (p[0] == exact[0] && p[1] == exact[1] && p[2] == exact[2]) : (p[0] & p[1] & p[2]) != 255) ++n;
    }
  EngUnlockSurface(so);
  return n;
}

// One spooler daemon serves the whole suite, and each test gets a fresh printer DC with its own
// font selected, so settings one test writes into the driver record do not carry over.
class DriverHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new Daemon(DaemonOptions{{}, {}, install_driver});
    add_test_printers();
  }
  static void TearDownTestSuite() { delete daemon_; }
  void SetUp() override {
    // Opens the queue by device name alone; on failure dc_ stays null, which is what TearDown
    // checks.
    dc_ = CreateDCW(nullptr, u"Card", nullptr, nullptr);
    ASSERT_NE(dc_, nullptr) << "no printer DC on the queue: " << GetLastError();
    // dhpdev in the DC's private device record is the handle the driver returned on enabling; cast
    // back, it gives the test the driver's own PDEV to read and set.
    pdev_ = reinterpret_cast<orvena::render::PDEV*>(orvena::gdi::dc_from(dc_)->device->dhpdev);
    ASSERT_NE(pdev_, nullptr);
    // The rectangles below assume the landscape page, 1004 wide and 640 high.
    ASSERT_EQ(pdev_->Landscape, 1);
    // Each test starts on a YMCKO side with kBlackText, the state in which black text is taken to
    // the text raster.
    pdev_->Cur.TypeOfRibbon = orvena::render::kRibbonYmcko;
    pdev_->Cur.BlackMode = orvena::render::kBlackText;
    LOGFONTW lf{};
    // A negative height asks for a character height of 60 units; non-antialiased glyphs have no
    // blended edge pixels, which the pure-black check on the text raster needs.
    lf.lfHeight = -60;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    std::u16string face = u"DejaVu Sans";
    face.copy(lf.lfFaceName, face.size());
    font_ = CreateFontIndirectW(&lf);
    ASSERT_NE(font_, nullptr);
    old_font_ = SelectObject(dc_, font_);
    // Drains what enabling traced, so a test's first trace() returns only its own lines.
    trace();  // what enabling the device traced
  }
  void TearDown() override {
    if (!dc_) return;
    SelectObject(dc_, old_font_);
    DeleteObject(font_);
    DeleteDC(dc_);
  }
  // The driver's trace since the last call (tracecat drains the channel).
  static std::string trace() {
    // Colour codes are off so the output can be searched for plain strings.
    RunResult r = run_program({ORVENA_TRACECAT, "--color", "never", "Orvena Renderer"});
    EXPECT_EQ(r.status, 0) << "tracecat failed";
    return r.output;
  }
  int on_card(RECT r) const { return count_pixels(pdev_->hsurf, r); }
  int on_text(RECT r) const { return count_pixels(pdev_->hsurfText, r); }
  void text_out(int x, int y, const std::u16string& text) {
    // A fatal assertion here returns only from this helper; the test body goes on.
    ASSERT_TRUE(TextOutW(dc_, x, y, text.data(), int(text.size())));
  }

  static Daemon* daemon_;
  HDC dc_ = nullptr;
  orvena::render::PDEV* pdev_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_font_ = nullptr;
};

Daemon* DriverHooks::daemon_ = nullptr;

// A memory DC holding a w x h picture of one colour.
struct Picture {
  // The brush is deleted right after the fill, since it was never selected into the DC.
  Picture(int w, int h, COLORREF colour) : dc(CreateCompatibleDC(nullptr)), bitmap(CreateCompatibleBitmap(dc, w, h)) {
    old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
  }
  ~Picture() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

// Each case names the trace line its hook must write, the area it draws in and the call. The areas
// do not overlap, because each is checked white first. The rop4 is the ROP3 in both bytes: SRCAND
// is 0x88, giving 0x8888. The blue brush fills the PATCOPY and ellipse cases.
TEST_F(DriverHooks, EveryDrawingCallReachesItsHookAndLandsOnTheCard) {
  Picture red(40, 40, RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old_brush = SelectObject(dc_, blue);
  // The 5-wide pen is for the polyline only; the LineTo case uses the default pen, and its area is
  // the single row 100 from 210 to 300.
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 128, 0));
  struct Case {
    const char* line;
    RECT area;
    std::function<BOOL()> draw;
  } cases[] = {
      {"DrvBitBlt(rop4: PATCOPY)", {10, 10, 50, 50}, [&] { return PatBlt(dc_, 10, 10, 40, 40, PATCOPY); }},
      {"DrvBitBlt(rop4: 0x8888)", {60, 10, 100, 50}, [&] { return BitBlt(dc_, 60, 10, 40, 40, red.dc, 0, 0, SRCAND); }},
      {"DrvCopyBits()", {110, 10, 150, 50}, [&] { return BitBlt(dc_, 110, 10, 40, 40, red.dc, 0, 0, SRCCOPY); }},
      {"DrvStretchBlt(iMode 4: HALFTONE)",
       {160, 10, 240, 90},
       [&] {
         // The mode stays set for the cases after this one; the trace shows HALFTONE as iMode 4.
         SetStretchBltMode(dc_, HALFTONE);
         return StretchBlt(dc_, 160, 10, 80, 80, red.dc, 0, 0, 40, 40, SRCCOPY);
       }},
      {"DrvStretchBltROP(rop4: 0x8888)",
       {250, 10, 330, 90},
       [&] { return StretchBlt(dc_, 250, 10, 80, 80, red.dc, 0, 0, 40, 40, SRCAND); }},
      {"DrvFillPath()",
       {10, 100, 60, 150},
       [&] {
         // With the null pen the ellipse has no outline and reaches DrvFillPath; the next case
         // keeps the pen and reaches DrvStrokeAndFillPath.
         HGDIOBJ pen = SelectObject(dc_, GetStockObject(NULL_PEN));
         BOOL ok = Ellipse(dc_, 10, 100, 60, 150);
         SelectObject(dc_, pen);
         return ok;
       }},
      {"DrvStrokeAndFillPath()", {70, 100, 120, 150}, [&] { return Ellipse(dc_, 70, 100, 120, 150); }},
      {"DrvStrokePath()",
       {130, 100, 200, 130},
       [&] {
         HGDIOBJ pen = SelectObject(dc_, wide);
         POINT line[2] = {{130, 115}, {200, 115}};
         BOOL ok = Polyline(dc_, line, 2);
         SelectObject(dc_, pen);
         return ok;
       }},
      {"DrvLineTo()", {210, 100, 300, 101}, [&] { return MoveToEx(dc_, 210, 100, nullptr) && LineTo(dc_, 300, 100); }},
      {"DrvGradientFill()",
       {10, 200, 100, 240},
       [&] {
         // Each vertex is x, y and 16-bit red, green, blue and alpha: full red at 10,200 running
         // to full blue at 100,240.
         TRIVERTEX v[2] = {{10, 200, 0xFF00, 0, 0, 0}, {100, 240, 0, 0, 0xFF00, 0}};
         GRADIENT_RECT g{0, 1};
         return GradientFill(dc_, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
       }},
      {"DrvAlphaBlend()",
       {110, 200, 150, 240},
       [&] {
         // A constant alpha of 128 blends the red about half over the white card; AlphaFormat 0
         // means no per-pixel alpha.
         return AlphaBlend(dc_, 110, 200, 40, 40, red.dc, 0, 0, 40, 40, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0});
       }},
      {"DrvTransparentBlt()",
       {160, 200, 200, 240},
       [&] { return TransparentBlt(dc_, 160, 200, 40, 40, red.dc, 0, 0, 40, 40, RGB(0, 0, 0)); }},
      {"DrvPlgBlt()",
       {210, 200, 250, 240},
       [&] {
         // The three points are the destination's upper-left, upper-right and lower-left corners,
         // an unrotated 40 x 40 square; there is no mask.
         POINT p[3] = {{210, 200}, {250, 200}, {210, 240}};
         return PlgBlt(dc_, p, red.dc, 0, 0, 40, 40, nullptr, 0, 0);
       }},
      {"DrvTextOut(fg iSolidColor ff0000, prclOpaque 0, glyphed FALSE):",
       {400, 10, 600, 100},
       [&] {
         // Blue is 0x00FF0000 as a COLORREF, the ff0000 in the trace; the transparent background
         // leaves prclOpaque at 0. Blue is not black, so the text lands on the card.
         SetTextColor(dc_, RGB(0, 0, 255));
         SetBkMode(dc_, TRANSPARENT);
         return TextOutW(dc_, 400, 10, u"Card", 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(on_card(c.area), 0) << "the area is white before";
    ASSERT_TRUE(c.draw());
    // Read right after the call, so the lines belong to this case alone.
    const std::string lines = trace();
    EXPECT_NE(lines.find(c.line), std::string::npos) << "the hook did not trace:\n" << lines;
    EXPECT_GT(on_card(c.area), 0) << "nothing drawn on the card raster";
    EXPECT_EQ(on_text(c.area), 0) << "colour drawing stays off the text raster";
  }
  SelectObject(dc_, old_brush);
  DeleteObject(blue);
  DeleteObject(wide);
}

// {10, 8, 8} is the second colour counted as black; the last check of each case shows that it
// never reaches the text raster in that form.
TEST_F(DriverHooks, BlackTextGoesToTheTextRasterWhenTheSidePrintsItOnK) {
  const BYTE black[3] = {0, 0, 0}, near_black[3] = {10, 8, 8};
  // Rows taken to the text raster: black or {10, 8, 8} on YMCKO with kBlackText, on K with
  // kBlackAll and on KO with kBlackNone. Rows not taken: YMCKO with kBlackAll, red, RGB(1, 0, 0)
  // and white.
  struct Case {
    WORD ribbon;
    BYTE black_mode;
    COLORREF colour;
    bool stolen;
  } cases[] = {
      {orvena::render::kRibbonYmcko, orvena::render::kBlackText, RGB(0, 0, 0), true},
      {orvena::render::kRibbonYmcko, orvena::render::kBlackAll, RGB(0, 0, 0),
       false},  // the panel pass extracts it later
      {orvena::render::kRibbonYmcko, orvena::render::kBlackText, RGB(10, 8, 8), true},
      {orvena::render::kRibbonYmcko, orvena::render::kBlackText, RGB(200, 0, 0), false},
      {orvena::render::kRibbonK, orvena::render::kBlackAll, RGB(10, 8, 8), true},
      {orvena::render::kRibbonKo, orvena::render::kBlackNone, RGB(0, 0, 0), true},
      {orvena::render::kRibbonK, orvena::render::kBlackAll, RGB(1, 0, 0), false},  // only the two exact colours
      {orvena::render::kRibbonK, orvena::render::kBlackAll, RGB(255, 255, 255), false},
  };
  int row = 0;
  // Without a background box, only glyph pixels count.
  SetBkMode(dc_, TRANSPARENT);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ribbon " << c.ribbon << ", black mode " << int(c.black_mode) << std::hex
                                    << ", colour " << c.colour);
    // The fields change in the driver's record between calls on the same DC, and each text call
    // acts on the values current at that call.
    pdev_->Cur.TypeOfRibbon = c.ribbon;
    pdev_->Cur.BlackMode = c.black_mode;
    SetTextColor(dc_, c.colour);
    const RECT area{10, 75 * row, 400, 75 * (row + 1)};  // eight rows fit the 640 lines
    text_out(area.left, area.top, u"Black");
    ++row;
    const std::string lines = trace();
    EXPECT_EQ(lines.find("stolen to text surface") != std::string::npos, c.stolen);
    if (c.stolen) {
      EXPECT_EQ(on_card(area), 0);
      EXPECT_GT(on_text(area), 0);
      // Every non-white pixel of the band on the text raster is pure black, including in the {10,
      // 8, 8} rows.
      EXPECT_EQ(count_pixels(pdev_->hsurfText, area, black), on_text(area)) << "drawn as pure black";
    } else {
      EXPECT_EQ(on_text(area), 0);
      // White text leaves no mark on a white card, so the card is checked only for the other
      // colours.
      if (c.colour != RGB(255, 255, 255)) {
        EXPECT_GT(on_card(area), 0);
      }
    }
    EXPECT_EQ(count_pixels(pdev_->hsurfText, area, near_black), 0);
  }
}

TEST_F(DriverHooks, StretchTraceShowsTheModeAndTheNormalisedDestination) {
  Picture red(40, 20, RGB(255, 0, 0));
  SetStretchBltMode(dc_, COLORONCOLOR);
  // From x 240 with width -80 the picture is mirrored over 160..240, which the trace reports as
  // the destination, the 40 x 20 source stretched to 80 x 80.
  ASSERT_TRUE(StretchBlt(dc_, 240, 10, -80, 80, red.dc, 0, 0, 40, 20, SRCCOPY));  // mirrored across
  const std::string lines = trace();
  // colours 6400 is 80 x 80: every destination pixel is red, none black or grey.
  for (const char* line : {"DrvStretchBlt(iMode 3: COLORONCOLOR)", "null masking", "src: 0,0-40,20; dst: 160,10-240,90",
                           "blacks 0, grays 0, colours 6400"})
    EXPECT_NE(lines.find(line), std::string::npos) << line << " missing in:\n" << lines;
  // The rectangle adds column 159 on the left and columns 240 and 241 on the right, yet holds
  // exactly 6400 drawn pixels, so nothing landed outside the destination.
  EXPECT_EQ(on_card(RECT{159, 10, 242, 90}), 80 * 80) << "a red picture is no black object: drawn on the card";
  EXPECT_EQ(on_text(RECT{159, 10, 242, 90}), 0);
}

// "{1AB" then "C}" give track 0 "ABC", "{3" then "987}" give track 2 "987", and "{5}" sets chip
// kind 2; blue text is used so that anything printed shows on the card.
TEST_F(DriverHooks, MarkersAcrossTextCallsAreSwallowedAndCollected) {
  const RECT all{0, 0, 1004, 640};
  SetTextColor(dc_, RGB(0, 0, 255));
  pdev_->Flags = orvena::render::kFlagMagnetic | orvena::render::kFlagMagneticEnable | orvena::render::kFlagChipMarkers;
  text_out(10, 10, u"{1AB");
  text_out(10, 90, u"C}");
  text_out(10, 170, u"{3");
  text_out(10, 250, u"987}");
  text_out(10, 330, u"{5}");
  EXPECT_EQ(on_card(all), 0) << "marker text is never printed";
  EXPECT_STREQ(pdev_->TrackData[0], "ABC");
  EXPECT_STREQ(pdev_->TrackData[1], "");
  EXPECT_STREQ(pdev_->TrackData[2], "987");
  EXPECT_EQ(pdev_->ChipKind, 2);
  const std::string lines = trace();
  EXPECT_NE(lines.find("detected magnetic data \"ABC\" for track 0"), std::string::npos) << lines;
  EXPECT_NE(lines.find("detected magnetic data \"987\" for track 2"), std::string::npos);
  EXPECT_NE(lines.find("detected contactless chip presence"), std::string::npos);

  // 4 is not a track digit, so this call prints, and the chip kind set earlier stays at 2.
  text_out(10, 410, u"{4ABC}");
  EXPECT_GT(on_card(RECT{0, 400, 1004, 480}), 0) << "not a track digit: printed";
  EXPECT_EQ(pdev_->ChipKind, 2);

  // Without both magnetic bits, or without the chip bit, the markers are plain text.
  pdev_->Flags = orvena::render::kFlagMagnetic;
  // Only kFlagMagnetic is now set. These calls draw on the right half, away from the earlier text
  // at x 10.
  text_out(500, 10, u"{2XY}");
  EXPECT_GT(on_card(RECT{500, 0, 1004, 90}), 0);
  EXPECT_STREQ(pdev_->TrackData[1], "");
  text_out(500, 170, u"{4}");
  EXPECT_GT(on_card(RECT{500, 160, 1004, 250}), 0);
  EXPECT_EQ(pdev_->ChipKind, 2);
}

// With the magnetic bits set, glyph-index text is traced as characters but markers in it are not
// read, so it prints and track 0 stays empty.
TEST_F(DriverHooks, GlyphIndexTextIsTracedAsCharactersAndDrawnAsIs) {
  pdev_->Flags = orvena::render::kFlagMagnetic | orvena::render::kFlagMagneticEnable;
  const std::u16string text = u"Hi {1X}";
  std::vector<WORD> glyphs(text.size());
  // With flags 0, a character the font lacks gets the default glyph; the return value is the count
  // converted.
  ASSERT_EQ(GetGlyphIndicesW(dc_, text.data(), int(text.size()), glyphs.data(), 0), DWORD(text.size()));
  // One char16_t per glyph index, the form ExtTextOutW takes with ETO_GLYPH_INDEX.
  std::u16string indices(glyphs.begin(), glyphs.end());
  indices.push_back(char16_t(0xFFF0));  // a glyph the font does not have
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, RGB(0, 0, 255));
  ASSERT_TRUE(ExtTextOutW(dc_, 10, 10, ETO_GLYPH_INDEX, nullptr, indices.data(), UINT(indices.size()), nullptr));
  const std::string lines = trace();
  EXPECT_NE(lines.find("glyphed TRUE"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\"Hi {1X}\x7F\""), std::string::npos) << "translated, the unknown glyph as 127";
  EXPECT_GT(on_card(RECT{0, 0, 1004, 100}), 0) << "markers are not read in glyph-index text";
  EXPECT_STREQ(pdev_->TrackData[0], "");
}

}  // namespace
