// Printer DCs end to end: the real orvena-spoold in a private root with the test driver
// installed in its driver package; the engine loads the driver the queue names and
// calls it in the order a real engine does; every application call reaches the hook
// the engine maps it to; the job holds what the driver wrote with WritePrinter.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/base/win32-errors.h"
#include "platform/gdi/tests/test-driver-queue.h"
#include "platform/gdi/wingdi.h"
#include "platform/spooler/tests/spooler-fixture.h"

namespace {

using namespace orvena::spooler::testing;
// The fixture supplies the queue with the test driver and the log of the driver calls; the tests
// add no state of their own.
class GdiDeviceTest : public orvena::gdi::testing::TestDriverQueueTest {};

TEST_F(GdiDeviceTest, DocumentRunsTheEngineCallSequenceAndTheJobHoldsTheDriversBytes) {
  // The queue name serves as the device, so the engine loads the driver that the queue names; the
  // capabilities checked next come from that driver's device information.
  HDC dc = CreateDCW(nullptr, kQueue, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << "CreateDCW failed: " << GetLastError();
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1004);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 300);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  DOCINFOW doc{sizeof(DOCINFOW), u"card one", nullptr, nullptr, 0};
  // StartDocW returns the spooler job ID, and the expected log embeds it in the DrvStartDoc line.
  int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT area{10, 10, 110, 60};
  // A solid-brush FillRect reaches the driver as DrvBitBlt with the PATCOPY ROP3 in both bytes of
  // the ROP4 (0xF0F0); red appears as COLORREF 0x0000FF, logged as 0xff.
  EXPECT_TRUE(FillRect(dc, &area, red));
  DeleteObject(red);
  DWORD ask = PASSTHROUGH;
  // A query with a DWORD naming PASSTHROUGH is logged as DrvEscape 8 with 4 input bytes, and the
  // driver answers 1 (supported).
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, sizeof ask, reinterpret_cast<LPCSTR>(&ask), 0, nullptr), 1);
  const char raw[] = "\x06\x00RAWDAT";
  // The 8-byte buffer reaches the driver unchanged as DrvEscape 19; the job output below checks
  // that RAWDAT is written to the job ahead of the page data.
  EXPECT_EQ(ExtEscape(dc, PASSTHROUGH, 8, raw, 0, nullptr), 6);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  // DeleteDC drives the teardown half of the sequence: surface, PDEV, then the driver itself.
  ASSERT_TRUE(DeleteDC(dc));

  // The full order a real engine uses: enable driver, PDEV and surface, the document and page
  // calls, then disable everything in reverse.
  std::string expected =
      "DrvEnableDriver 0x20000\n"
      "DrvEnablePDEV device=GDI Card output=TEST2 copies=1\n"
      "DrvCompletePDEV\n"
      "DrvEnableSurface\n"
      "DrvStartDoc card one job=" +
      std::to_string(job) +
      "\n"
      "DrvStartPage abort=0\n"
      "DrvBitBlt rop4=0xf0f0 colour=0xff\n"
      "DrvEscape 8 in=4\n"
      "DrvEscape 19 in=8\n"
      "DrvSendPage\n"
      "DrvEndDoc fl=0 abort=0\n"
      "DrvDisableSurface\n"
      "DrvDisablePDEV\n"
      "DrvDisableDriver\n";
  EXPECT_EQ(log(), expected);

  // The spooler prints asynchronously, so the job is polled for up to 20 seconds before the port
  // output is read.
  ASSERT_TRUE(wait_until([&] { return job_gone(kQueue, static_cast<DWORD>(job)); }, std::chrono::seconds(20)))
      << "job " << job << " did not finish printing";
  // The port named in DrvEnablePDEV (TEST2) writes its job to this file under the daemon's private
  // root.
  std::string out = read_file(daemon_->path("port-TEST2.out"));
  // The page line carries a hex value that differs between runs, so it is matched by pattern
  // rather than compared exactly.
  EXPECT_TRUE(std::regex_match(out, std::regex("RAWDATpage 1 0x[0-9a-f]+\nend\n"))) << out;
}

// An aborted document must reach DrvEndDoc with the abort flag set and no DrvSendPage, because the
// page never ended.
TEST_F(GdiDeviceTest, AbortDocEndsTheDocumentAsAbortedAndDropsTheJob) {
  HDC dc = CreateDCW(nullptr, kQueue, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"dropped", nullptr, nullptr, 0};
  int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(AbortDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));
  std::string seen = log();
  EXPECT_NE(seen.find("DrvEndDoc fl=1 abort=1\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("DrvSendPage"), std::string::npos) << seen;
  EXPECT_TRUE(wait_until([&] { return job_gone(kQueue, static_cast<DWORD>(job)); }, std::chrono::seconds(20)));
}

// One source picture for the picture calls: a 4 x 2 memory bitmap.
struct Picture {
  // A 4 x 2 24-bit bitmap in its own memory DC serves as the source for every blit case; the
  // destructor selects the old bitmap back first, because a selected bitmap cannot be deleted.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(4, 2, 1, 24, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  ~Picture() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

// Each case makes one application call and then requires that the log since the previous call
// holds exactly the listed hooks. Device state carries over between cases, so their order matters.
TEST_F(GdiDeviceTest, EveryApplicationCallReachesTheHookTheEngineMapsItTo) {
  HDC dc = CreateDCW(nullptr, kQueue, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{sizeof(DOCINFOW), u"mapping", nullptr, nullptr, 0};
  int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  // Drops the document-start entries, so the first case sees only its own hooks.
  log();

  Picture picture;
  // Each row holds 2 pixels at 3 bytes, which is 6 bytes, padded to the 4-byte DIB row size of 8.
  BYTE dib_bits[2 * 8] = {};  // 2 x 2, 24 bits, rows of 8 bytes
  BITMAPINFO dib{};
  dib.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // A pen 5 pixels wide is not cosmetic, so its lines go to DrvStrokePath instead of DrvLineTo.
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(0, 0, 255));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  // The blue brush stays selected for the fill cases; COLORREF RGB(0,0,255) is 0xFF0000, the
  // colour the hooks log.
  SelectObject(dc, blue);
  LOGFONTW lf{};
  lf.lfHeight = -50;
  lf.lfWeight = FW_NORMAL;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(dc, font);
  WORD hello[5];
  // Glyph indices for the ETO_GLYPH_INDEX case; that case's log still shows text=Hello, so the
  // engine maps the indices back to characters.
  ASSERT_EQ(GetGlyphIndicesW(dc, u"Hello", 5, hello, 0), 5u);
  // TRIVERTEX channels are 16 bits wide; 0xFF00 is full intensity.
  TRIVERTEX vertices[3] = {{0, 0, 0xFF00, 0, 0, 0}, {100, 50, 0, 0xFF00, 0, 0}, {0, 100, 0, 0, 0xFF00, 0}};
  GRADIENT_RECT rect_mesh{0, 1};
  GRADIENT_TRIANGLE triangle{0, 1, 2};
  POINT star[5] = {{50, 0}, {80, 90}, {0, 30}, {100, 30}, {20, 90}};
  // PlgBlt takes destination upper-left, upper-right and lower-left corners; these give an
  // unrotated 4 x 2 area at (200,200).
  POINT corners[3] = {{200, 200}, {204, 200}, {200, 202}};

  struct Case {
    const char* call;
    std::function<BOOL()> draw;
    std::string hooks;
  } cases[] = {
      {"FillRect",
       [&] {
         RECT r{0, 0, 10, 10};
         return FillRect(dc, &r, blue);
       },
       "DrvBitBlt rop4=0xf0f0 colour=0xff0000\n"},
      {"PatBlt PATCOPY", [&] { return PatBlt(dc, 0, 0, 5, 5, PATCOPY); }, "DrvBitBlt rop4=0xf0f0 colour=0xff0000\n"},
      {"PatBlt PATINVERT", [&] { return PatBlt(dc, 0, 0, 5, 5, PATINVERT); },
       "DrvBitBlt rop4=0x5a5a colour=0xff0000\n"},
      {"Rectangle without pen",
       [&] {
         // With a null pen only the interior is filled, which the engine sends as a pattern blit.
         SelectObject(dc, GetStockObject(NULL_PEN));
         return Rectangle(dc, 0, 0, 9, 9);
       },
       "DrvBitBlt rop4=0xf0f0 colour=0xff0000\n"},
      {"Rectangle with pen",
       [&] {
         // The fill goes out as a blit first, then the outline as a separate stroke.
         SelectObject(dc, GetStockObject(BLACK_PEN));
         return Rectangle(dc, 0, 0, 9, 9);
       },
       "DrvBitBlt rop4=0xf0f0 colour=0xff0000\nDrvStrokePath\n"},
      {"Ellipse", [&] { return Ellipse(dc, 0, 0, 40, 20); }, "DrvStrokeAndFillPath\n"},
      {"RoundRect", [&] { return RoundRect(dc, 0, 0, 40, 20, 8, 8); }, "DrvStrokeAndFillPath\n"},
      {"Ellipse without pen",
       [&] {
         // The fill mode is still the default alternate mode, logged as fill option 1; option 2
         // after SetPolyFillMode is winding.
         SelectObject(dc, GetStockObject(NULL_PEN));
         return Ellipse(dc, 0, 0, 40, 20);
       },
       "DrvFillPath options=1\n"},
      {"Polygon winding",
       [&] {
         // WINDING stays set for the rest of the cases, which is why the later FillPath case also
         // logs options=2.
         SetPolyFillMode(dc, WINDING);
         return Polygon(dc, star, 5);
       },
       "DrvFillPath options=2\n"},
      {"Rectangle outline only",
       [&] {
         SelectObject(dc, GetStockObject(BLACK_PEN));
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         // With a null brush only the outline is drawn; the blue brush is selected again so later
         // cases fill.
         BOOL ok = Rectangle(dc, 0, 0, 9, 9);
         SelectObject(dc, blue);
         return ok;
       },
       "DrvStrokePath\n"},
      {"Polyline, one-pixel pen", [&] { return Polyline(dc, star, 3); }, "DrvLineTo\nDrvLineTo\n"},
      {"LineTo, one-pixel pen",
       [&] {
         MoveToEx(dc, 0, 0, nullptr);
         return LineTo(dc, 30, 40);
       },
       "DrvLineTo\n"},
      {"LineTo, wide pen",
       [&] {
         SelectObject(dc, wide);
         MoveToEx(dc, 0, 0, nullptr);
         BOOL ok = LineTo(dc, 30, 40);
         // Restores the one-pixel black pen, because later cases expect DrvLineTo-free output with
         // the standard pen.
         SelectObject(dc, GetStockObject(BLACK_PEN));
         return ok;
       },
       "DrvStrokePath\n"},
      {"FillPath",
       [&] {
         BeginPath(dc);
         Polygon(dc, star, 5);
         EndPath(dc);
         // The closed star path is filled with the winding mode still set from the Polygon case.
         return FillPath(dc);
       },
       "DrvFillPath options=2\n"},
      {"StrokePath",
       [&] {
         BeginPath(dc);
         MoveToEx(dc, 1, 1, nullptr);
         LineTo(dc, 9, 9);
         EndPath(dc);
         return StrokePath(dc);
       },
       "DrvStrokePath\n"},
      {"StrokeAndFillPath",
       [&] {
         BeginPath(dc);
         Ellipse(dc, 0, 0, 9, 9);
         EndPath(dc);
         return StrokeAndFillPath(dc);
       },
       "DrvStrokeAndFillPath\n"},
      {"TextOutW",
       [&] {
         SetTextColor(dc, RGB(0, 0, 0));
         return TextOutW(dc, 10, 10, u"Card", 4);
       },
       "DrvTextOut glyphs=4 accel=0x3 colour=0 family=DejaVu Sans weight=400 text=Card\n"},
      {"ExtTextOutW glyph indices",
       [&] { return ExtTextOutW(dc, 10, 10, ETO_GLYPH_INDEX, nullptr, reinterpret_cast<LPCWSTR>(hello), 5, nullptr); },
       "DrvTextOut glyphs=5 accel=0x103 colour=0 family=DejaVu Sans weight=400 text=Hello\n"},
      {"BitBlt SRCCOPY", [&] { return BitBlt(dc, 0, 0, 4, 2, picture.dc, 0, 0, SRCCOPY); }, "DrvCopyBits\n"},
      {"BitBlt SRCINVERT", [&] { return BitBlt(dc, 0, 0, 4, 2, picture.dc, 0, 0, SRCINVERT); },
       "DrvBitBlt rop4=0x6666 colour=0\n"},
      {"StretchBlt same size", [&] { return StretchBlt(dc, 0, 0, 4, 2, picture.dc, 0, 0, 4, 2, SRCCOPY); },
       "DrvCopyBits\n"},
      {"SetDIBitsToDevice",
       [&] { return SetDIBitsToDevice(dc, 0, 0, 2, 2, 0, 0, 0, 2, dib_bits, &dib, DIB_RGB_COLORS) == 2; },
       "DrvCopyBits\n"},
      {"StretchBlt bigger", [&] { return StretchBlt(dc, 0, 0, 8, 4, picture.dc, 0, 0, 4, 2, SRCCOPY); },
       "DrvStretchBlt mode=1\n"},
      {"StretchDIBits, default mode",
       [&] { return StretchDIBits(dc, 0, 0, 2, 2, 0, 0, 2, 2, dib_bits, &dib, DIB_RGB_COLORS, SRCCOPY) == 2; },
       "DrvStretchBlt mode=1\n"},
      {"StretchBlt same size, mode set",
       [&] {
         // With HALFTONE set, even a same-size copy reaches DrvStretchBlt (mode 4), and the mode
         // stays set for the following cases.
         SetStretchBltMode(dc, HALFTONE);
         return StretchBlt(dc, 0, 0, 4, 2, picture.dc, 0, 0, 4, 2, SRCCOPY);
       },
       "DrvStretchBlt mode=4\n"},
      {"StretchDIBits HALFTONE",
       [&] { return StretchDIBits(dc, 0, 0, 20, 20, 0, 0, 2, 2, dib_bits, &dib, DIB_RGB_COLORS, SRCCOPY) == 2; },
       "DrvStretchBlt mode=4\n"},
      {"StretchDIBits SRCAND",
       [&] { return StretchDIBits(dc, 0, 0, 20, 20, 0, 0, 2, 2, dib_bits, &dib, DIB_RGB_COLORS, SRCAND) == 2; },
       "DrvStretchBltROP rop4=0x8888 mode=4\n"},
      {"StretchBlt SRCPAINT", [&] { return StretchBlt(dc, 0, 0, 8, 4, picture.dc, 0, 0, 4, 2, SRCPAINT); },
       "DrvStretchBltROP rop4=0xeeee mode=4\n"},
      {"AlphaBlend",
       [&] {
         return AlphaBlend(dc, 0, 0, 4, 2, picture.dc, 0, 0, 4, 2, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0});
       },
       "DrvAlphaBlend alpha=128\n"},
      {"GradientFill rectangle", [&] { return GradientFill(dc, vertices, 2, &rect_mesh, 1, GRADIENT_FILL_RECT_H); },
       "DrvGradientFill mode=0\n"},
      {"GradientFill triangle", [&] { return GradientFill(dc, vertices, 3, &triangle, 1, GRADIENT_FILL_TRIANGLE); },
       "DrvGradientFill mode=2\n"},
      {"TransparentBlt", [&] { return TransparentBlt(dc, 0, 0, 8, 4, picture.dc, 0, 0, 4, 2, RGB(255, 0, 255)); },
       "DrvTransparentBlt colour=0xff00ff\n"},
      {"PlgBlt", [&] { return PlgBlt(dc, corners, picture.dc, 0, 0, 4, 2, nullptr, 0, 0); }, "DrvPlgBlt\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.draw()) << c.call;
    // The log is compared after every call, so one hook too many or too few fails only the case
    // that caused it.
    EXPECT_EQ(log(), c.hooks) << c.call;
  }
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  // The DC is deleted before the font and brush it still holds, because selected objects cannot be
  // deleted.
  DeleteDC(dc);
  DeleteObject(font);
  DeleteObject(wide);
  DeleteObject(blue);
  EXPECT_TRUE(wait_until([&] { return job_gone(kQueue, static_cast<DWORD>(job)); }, std::chrono::seconds(20)));
}

TEST_F(GdiDeviceTest, QueueWithoutLoadableRendererGivesNoDC) {
  // "Plain" of the fixture names liborvenadrv.so, which is not in this driver package.
  add_test_printers();
  // Clears the last error so that a stale value cannot make the check below pass.
  SetLastError(0);
  EXPECT_EQ(CreateDCW(nullptr, u"Plain", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // An unknown queue also gives no DC; its error code is not checked.
  EXPECT_EQ(CreateDCW(nullptr, u"No Such Queue", nullptr, nullptr), nullptr);
}

}  // namespace
