// Rendering through the application side into memory DCs, compared with the same
// drawing made directly by Cairo (aliased) or with exact expected pixels: shapes and
// paths, the ROP evaluator, the four stretch modes on small exact cases, DIB layouts,
// gradients, blending, transparency, parallelograms and text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gdi/tests/gdi-reference.h"
#include "platform/gdi/winddi.h"
#include "platform/gdi/wingdi.h"

namespace {

using namespace orvena::gdi::testing;

// The default canvas size, which also sets the Cairo reference size in the shape test.
constexpr int kWidth = 160, kHeight = 120;

// A white memory canvas.
struct Canvas {
  // The bitmap starts with undefined contents, so WHITENESS paints it white to match the Cairo
  // reference background.
  Canvas(int w = kWidth, int h = kHeight) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(w, h, 1, 24, nullptr);
    old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Pixels pixels() const { return dc_pixels(dc, bitmap, width, height); }
  // Reads the whole bitmap for each call; fine for the few spot checks it serves.
  DWORD at(int x, int y) const { return pixels()[static_cast<std::size_t>(y) * width + x]; }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

// The same five points as the GDI polygons, closed into a self-crossing star.
void star_path(cairo_t* cr) {
  const double pts[5][2] = {{80, 5}, {130, 110}, {20, 40}, {140, 40}, {30, 110}};
  cairo_move_to(cr, pts[0][0], pts[0][1]);
  for (int i = 1; i < 5; ++i) cairo_line_to(cr, pts[i][0], pts[i][1]);
  cairo_close_path(cr);
}

// Tolerance: edge pixels only. A shape may differ from the ideal Cairo drawing on at
// most `tolerance` pixels (its outline length for curves, 0 for axis-aligned shapes).
TEST(GdiRender, ShapesMatchTheirCairoDrawing) {
  struct Case {
    const char* name;
    std::function<void(HDC)> gdi;
    std::function<void(cairo_t*)> cairo;
    int tolerance;
  } cases[] = {
      {"FillRect",
       [](HDC dc) {
         RECT r{10, 10, 60, 40};
         HBRUSH b = CreateSolidBrush(RGB(200, 30, 40));
         FillRect(dc, &r, b);
         DeleteObject(b);
       },
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 40 / 255.0);
         // The GDI rectangle 10..60 x 10..40 excludes its right and bottom edges, so it covers
         // exactly the 50 x 30 area Cairo fills here.
         cairo_rectangle(cr, 10, 10, 50, 30);
         cairo_fill(cr);
       },
       0},
      {"Rectangle without pen (right column and bottom row left out)",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         // Without a pen the right column and bottom row are dropped: 20..101 x 30..71 fills 81 -
         // 1 by 41 - 1 pixels, the 80 x 40 Cairo rectangle.
         Rectangle(dc, 20, 30, 101, 71);
       },
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0, 0, 0);
         cairo_rectangle(cr, 20, 30, 80, 40);
         cairo_fill(cr);
       },
       0},
      {"Rectangle with a one-pixel pen",
       [](HDC dc) {
         HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
         SelectObject(dc, b);
         SelectObject(dc, GetStockObject(BLACK_PEN));
         Rectangle(dc, 20, 30, 100, 70);
         SelectObject(dc, GetStockObject(WHITE_BRUSH));
         DeleteObject(b);
       },
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0, 1, 0);
         cairo_rectangle(cr, 20, 30, 80, 40);
         cairo_fill(cr);
         cairo_set_source_rgb(cr, 0, 0, 0);
         cairo_set_line_width(cr, 1);
         // Half-pixel coordinates put Cairo's 1-wide stroke on pixel centres, covering columns
         // 20..99 and rows 30..69, the pen's border inside the GDI rectangle.
         cairo_rectangle(cr, 20.5, 30.5, 79, 39);
         cairo_stroke(cr);
       },
       0},
      {"Ellipse without pen",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(GRAY_BRUSH));
         Ellipse(dc, 20, 20, 121, 81);
       },
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 128 / 255.0, 128 / 255.0, 128 / 255.0);
         cairo_save(cr);
         cairo_translate(cr, 70, 50);
         cairo_scale(cr, 50, 30);
         cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
         cairo_restore(cr);
         cairo_fill(cr);
       },
       260},
      {"Polygon, alternate fill leaves the star's centre empty",
       [](HDC dc) {
         POINT pts[5] = {{80, 5}, {130, 110}, {20, 40}, {140, 40}, {30, 110}};
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         Polygon(dc, pts, 5);
       },
       [](cairo_t* cr) {
         cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
         star_path(cr);
         cairo_set_source_rgb(cr, 0, 0, 0);
         cairo_fill(cr);
       },
       0},
      {"Polygon, winding fill fills it",
       [](HDC dc) {
         POINT pts[5] = {{80, 5}, {130, 110}, {20, 40}, {140, 40}, {30, 110}};
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         SetPolyFillMode(dc, WINDING);
         Polygon(dc, pts, 5);
       },
       [](cairo_t* cr) {
         cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
         star_path(cr);
         cairo_set_source_rgb(cr, 0, 0, 0);
         cairo_fill(cr);
       },
       0},
      {"Wide pen line with round ends",
       [](HDC dc) {
         HPEN pen = CreatePen(PS_SOLID, 7, RGB(0, 0, 255));
         SelectObject(dc, pen);
         MoveToEx(dc, 20, 20, nullptr);
         LineTo(dc, 140, 100);
         SelectObject(dc, GetStockObject(BLACK_PEN));
         DeleteObject(pen);
       },
       [](cairo_t* cr) {
         cairo_set_source_rgb(cr, 0, 0, 1);
         cairo_set_line_width(cr, 7);
         cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
         // Half-pixel offsets centre the stroke on the pixels GDI draws through.
         cairo_move_to(cr, 20.5, 20.5);
         cairo_line_to(cr, 140.5, 100.5);
         cairo_stroke(cr);
       },
       0},
      {"Path filled and stroked",
       [](HDC dc) {
         HBRUSH b = CreateSolidBrush(RGB(255, 255, 0));
         SelectObject(dc, b);
         SelectObject(dc, GetStockObject(BLACK_PEN));
         BeginPath(dc);
         MoveToEx(dc, 10, 10, nullptr);
         LineTo(dc, 150, 20);
         LineTo(dc, 60, 110);
         CloseFigure(dc);
         EndPath(dc);
         StrokeAndFillPath(dc);
         SelectObject(dc, GetStockObject(WHITE_BRUSH));
         DeleteObject(b);
       },
       [](cairo_t* cr) {
         cairo_move_to(cr, 10, 10);
         cairo_line_to(cr, 150, 20);
         cairo_line_to(cr, 60, 110);
         cairo_close_path(cr);
         cairo_set_source_rgb(cr, 1, 1, 0);
         cairo_fill(cr);
         cairo_move_to(cr, 10.5, 10.5);
         cairo_line_to(cr, 150.5, 20.5);
         cairo_line_to(cr, 60.5, 110.5);
         cairo_close_path(cr);
         cairo_set_source_rgb(cr, 0, 0, 0);
         cairo_set_line_width(cr, 1);
         // Square caps extend the stroke ends the way GDI's one-pixel path outline covers its
         // corner pixels.
         cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
         cairo_stroke(cr);
       },
       0},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    c.gdi(canvas.dc);
    Pixels expected = cairo_reference(kWidth, kHeight, c.cairo);
    EXPECT_LE(differing_pixels(canvas.pixels(), expected), c.tolerance) << c.name;
    // Guards against a drawing that does nothing: a blank canvas must not count as a match.
    EXPECT_NE(canvas.pixels(), cairo_reference(kWidth, kHeight, [](cairo_t*) {})) << c.name << " drew nothing";
  }
}

TEST(GdiRender, CosmeticLinesLeaveOutTheirLastPixel) {
  Canvas canvas;
  // Each LineTo leaves out its end pixel, but the next segment starts there, so (20,10) is inked
  // and only (20,15) stays white.
  MoveToEx(canvas.dc, 10, 10, nullptr);
  LineTo(canvas.dc, 20, 10);
  LineTo(canvas.dc, 20, 15);
  EXPECT_EQ(GetPixel(canvas.dc, 10, 10), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 19, 10), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 20, 10), RGB(0, 0, 0));  // the second segment's first pixel
  EXPECT_EQ(GetPixel(canvas.dc, 20, 14), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 20, 15), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(canvas.dc, 9, 10), RGB(255, 255, 255));
}

// Named raster operations against their boolean formulas on one byte pattern.
TEST(GdiRender, RasterOperationsFollowTheirTruthTables) {
  // Bit i of these three bytes runs through all eight P, S, D combinations, so each result equals
  // the operation's ROP3 byte; SRCAND gives 0xCC & 0xAA = 0x88, its code.
  const BYTE P = 0xF0, S = 0xCC, D = 0xAA;  // every combination of the three bits
  struct Case {
    const char* name;
    DWORD rop;
    BYTE expected;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, S},
      {"SRCPAINT", SRCPAINT, S | D},
      {"SRCAND", SRCAND, S & D},
      {"SRCINVERT", SRCINVERT, S ^ D},
      {"SRCERASE", SRCERASE, static_cast<BYTE>(S & ~D)},
      {"NOTSRCCOPY", NOTSRCCOPY, static_cast<BYTE>(~S)},
      {"NOTSRCERASE", NOTSRCERASE, static_cast<BYTE>(~(S | D))},
      {"MERGECOPY", MERGECOPY, P & S},
      {"MERGEPAINT", MERGEPAINT, static_cast<BYTE>(~S | D)},
      {"PATCOPY", PATCOPY, P},
      {"PATPAINT", PATPAINT, static_cast<BYTE>(P | ~S | D)},
      {"PATINVERT", PATINVERT, P ^ D},
      {"DSTINVERT", DSTINVERT, static_cast<BYTE>(~D)},
      {"BLACKNESS", BLACKNESS, 0x00},
      {"WHITENESS", WHITENESS, 0xFF},
      {"PSDPxax (0xB8)", 0x00B8074A, static_cast<BYTE>(((P ^ D) & S) ^ P)},
  };
  Canvas source(4, 1);
  HBRUSH src_brush = CreateSolidBrush(RGB(S, S, S));
  RECT all{0, 0, 4, 1};
  FillRect(source.dc, &all, src_brush);
  HBRUSH pattern = CreateSolidBrush(RGB(P, P, P));
  HBRUSH dest = CreateSolidBrush(RGB(D, D, D));
  for (const Case& c : cases) {
    Canvas target(4, 1);
    FillRect(target.dc, &all, dest);
    // The solid pattern brush supplies P; WHITE_BRUSH is selected back before the canvas goes so
    // the pattern brush can be deleted afterwards.
    SelectObject(target.dc, pattern);
    ASSERT_TRUE(BitBlt(target.dc, 0, 0, 4, 1, source.dc, 0, 0, c.rop)) << c.name;
    // The middle pixel avoids any edge effect; a grey input gives the same result in all three
    // channels.
    EXPECT_EQ(GetPixel(target.dc, 2, 0), RGB(c.expected, c.expected, c.expected)) << c.name;
    SelectObject(target.dc, GetStockObject(WHITE_BRUSH));
  }
  DeleteObject(src_brush);
  DeleteObject(pattern);
  DeleteObject(dest);
}

// A ROP4 with a mask: the foreground operation where the mask is set, the background
// operation elsewhere (here: copy the source, keep the destination).
TEST(GdiRender, MaskSelectsForegroundAndBackgroundOperations) {
  HBITMAP target_bm = EngCreateBitmap(SIZEL{8, 1}, 24, BMF_24BPP, 0, nullptr);
  HBITMAP source_bm = EngCreateBitmap(SIZEL{8, 1}, 24, BMF_24BPP, 0, nullptr);
  HBITMAP mask_bm = EngCreateBitmap(SIZEL{8, 1}, 0, BMF_1BPP, 0, nullptr);
  SURFOBJ* target = EngLockSurface(reinterpret_cast<HSURF>(target_bm));
  SURFOBJ* source = EngLockSurface(reinterpret_cast<HSURF>(source_bm));
  SURFOBJ* mask = EngLockSurface(reinterpret_cast<HSURF>(mask_bm));
  ASSERT_TRUE(target && source && mask);
  std::memset(target->pvBits, 0x11, target->cjBits);
  std::memset(source->pvBits, 0xEE, source->cjBits);
  // 0xA5 is 10100101; in a 1-bit row the high bit is the leftmost pixel.
  static_cast<BYTE*>(mask->pvScan0)[0] = 0xA5;  // pixels 0, 2, 5, 7
  RECTL area{0, 0, 8, 1};
  POINTL origin{0, 0};
  // The ROP4's low byte 0xCC (source copy) applies where the mask bit is set; the high byte 0xAA
  // keeps the destination elsewhere.
  ASSERT_TRUE(EngBitBlt(target, source, mask, nullptr, nullptr, &area, &origin, &origin, nullptr, nullptr, 0xAACC));
  const BYTE* row = static_cast<const BYTE*>(target->pvScan0);
  // Both buffers were filled with a single byte value, so checking the first byte of each pixel is
  // enough.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(row[3 * x], (0xA5 >> (7 - x) & 1) ? 0xEE : 0x11) << "pixel " << x;
  for (HBITMAP bm : {target_bm, source_bm, mask_bm}) EngDeleteSurface(reinterpret_cast<HSURF>(bm));
}

// A w x 1 bottom-up 24-bit DIB of grey levels.
struct GreyDib {
  explicit GreyDib(std::vector<BYTE> levels) : width(static_cast<int>(levels.size())) {
    // A positive height makes the one-row DIB bottom-up; rows are padded to 4 bytes, so 2 pixels
    // take 8 bytes.
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    bits.assign(static_cast<std::size_t>((width * 3 + 3) & ~3), 0);
    for (int i = 0; i < width; ++i) bits[3 * i] = bits[3 * i + 1] = bits[3 * i + 2] = levels[i];
  }
  int width;
  BITMAPINFO info{};
  std::vector<BYTE> bits;
};

std::vector<int> stretched(const GreyDib& dib, int mode, int dw) {
  Canvas canvas(8, 1);
  // Mode 0 leaves the DC's default stretch mode in place, which the default-mode case relies on.
  if (mode) SetStretchBltMode(canvas.dc, mode);
  EXPECT_EQ(
      StretchDIBits(canvas.dc, 0, 0, dw, 1, 0, 0, dib.width, 1, dib.bits.data(), &dib.info, DIB_RGB_COLORS, SRCCOPY),
      1);
  std::vector<int> out;
  for (int x = 0; x < std::abs(dw); ++x) out.push_back(GetRValue(GetPixel(canvas.dc, x, 0)));
  return out;
}

TEST(GdiRender, StretchModesOnSmallExactCases) {
  GreyDib dark_first({0, 255, 255, 255}), light_first({255, 0, 0, 0}), pair({40, 200});
  struct Case {
    const char* name;
    const GreyDib& dib;
    int mode, width;
    std::vector<int> expected;
  } cases[] = {
      {"COLORONCOLOR keeps the centre pixels", dark_first, COLORONCOLOR, 2, {255, 255}},
      {"BLACKONWHITE ands the dropped pixels", dark_first, BLACKONWHITE, 2, {0, 255}},
      {"WHITEONBLACK ors them", light_first, WHITEONBLACK, 2, {255, 0}},
      {"BLACKONWHITE drops white into black", light_first, BLACKONWHITE, 2, {0, 0}},
      {"HALFTONE averages the areas", dark_first, HALFTONE, 2, {128, 255}},
      {"HALFTONE over three thirds", GreyDib({0, 90, 180}), HALFTONE, 1, {90}},
      {"default mode is BLACKONWHITE", dark_first, 0, 2, {0, 255}},
      {"COLORONCOLOR repeats pixels when stretching", pair, COLORONCOLOR, 4, {40, 40, 200, 200}},
      {"HALFTONE repeats whole pixels on an exact doubling", pair, HALFTONE, 4, {40, 40, 200, 200}},
      {"a negative width mirrors", pair, COLORONCOLOR, -2, {}},
  };
  for (const Case& c : cases) {
    // The mirroring case needs a non-zero start position, so it is checked separately after the
    // loop.
    if (c.width < 0) continue;
    EXPECT_EQ(stretched(c.dib, c.mode, c.width), c.expected) << c.name;
  }
  // Mirroring: a negative destination width starting at the right edge.
  Canvas canvas(2, 1);
  SetStretchBltMode(canvas.dc, COLORONCOLOR);
  // Starting at x = 1 with width -2 covers pixels 0 and 1 with the source reversed, putting 200
  // first.
  StretchDIBits(canvas.dc, 1, 0, -2, 1, 0, 0, 2, 1, pair.bits.data(), &pair.info, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(GetRValue(GetPixel(canvas.dc, 0, 0)), 200);
  EXPECT_EQ(GetRValue(GetPixel(canvas.dc, 1, 0)), 40);
}

TEST(GdiRender, DibLayoutsTopDownBottomUpAnd32Bit) {
  // 1 x 2 pixels: the first row in memory is red, the second blue.
  for (int bits_per_pixel : {24, 32})
    for (bool top_down : {false, true}) {
      BITMAPINFO info{};
      info.bmiHeader = BITMAPINFOHEADER{
          sizeof(BITMAPINFOHEADER), 1, top_down ? -2 : 2, 1, static_cast<WORD>(bits_per_pixel), BI_RGB, 0, 0, 0, 0, 0};
      // For 24 bits each row is one pixel plus one pad byte; for 32 bits each 4-byte group is one
      // pixel. Either way the first row is red and the second blue.
      BYTE bits[8] = {0, 0, 255, 0, 255, 0, 0, 0};  // B G R (pad) per row of 4 bytes
      Canvas canvas(1, 2);
      StretchDIBits(canvas.dc, 0, 0, 1, 2, 0, 0, 1, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY);
      COLORREF top = GetPixel(canvas.dc, 0, 0), bottom = GetPixel(canvas.dc, 0, 1);
      // A bottom-up DIB stores its bottom row first, so the red row lands at the bottom unless the
      // height is negative.
      EXPECT_EQ(top, top_down ? RGB(255, 0, 0) : RGB(0, 0, 255)) << bits_per_pixel << " top_down " << top_down;
      EXPECT_EQ(bottom, top_down ? RGB(0, 0, 255) : RGB(255, 0, 0)) << bits_per_pixel << " top_down " << top_down;
    }
}

TEST(GdiRender, GradientsBlendingTransparencyAndParallelograms) {
  Canvas canvas(100, 100);
  TRIVERTEX v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {100, 10, 0, 0, 0xFF00, 0}};
  GRADIENT_RECT r{0, 1};
  ASSERT_TRUE(GradientFill(canvas.dc, v, 2, &r, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(GetPixel(canvas.dc, 0, 5), RGB(255, 0, 0));
  COLORREF mid = GetPixel(canvas.dc, 50, 5);
  // The colours are interpolated across 100 pixels: at x = 50 each channel is 255 × 50/100 =
  // 127.5, and at x = 99 blue is about 252.
  EXPECT_NEAR(GetRValue(mid), 127, 1);
  EXPECT_NEAR(GetBValue(mid), 127, 1);
  EXPECT_NEAR(GetBValue(GetPixel(canvas.dc, 99, 5)), 252, 1);

  TRIVERTEX t[3] = {{10, 20, 0, 0, 0, 0}, {90, 20, 0, 0, 0, 0}, {50, 90, 0xFF00, 0xFF00, 0xFF00, 0}};
  GRADIENT_TRIANGLE tri{0, 1, 2};
  ASSERT_TRUE(GradientFill(canvas.dc, t, 3, &tri, 1, GRADIENT_FILL_TRIANGLE));
  // The black vertices sit on y = 20, so pixels just below that edge stay near black, while those
  // near the white apex at (50,90) are near white.
  EXPECT_LE(GetRValue(GetPixel(canvas.dc, 50, 21)), 8);       // next to the black edge
  EXPECT_GE(GetRValue(GetPixel(canvas.dc, 50, 88)), 240);     // next to the white corner
  EXPECT_EQ(GetPixel(canvas.dc, 5, 80), RGB(255, 255, 255));  // outside the triangle

  // Source: 2 x 2 red, green / blue, magenta.
  Canvas source(2, 2);
  const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 0, 255)};
  for (int i = 0; i < 4; ++i) {
    HBRUSH b = CreateSolidBrush(colours[i]);
    RECT px{i % 2, i / 2, i % 2 + 1, i / 2 + 1};
    FillRect(source.dc, &px, b);
    DeleteObject(b);
  }
  Canvas target(4, 4);
  PatBlt(target.dc, 0, 0, 4, 4, BLACKNESS);
  // The magenta source pixel at (1,1) is skipped, so the black target shows through there.
  ASSERT_TRUE(TransparentBlt(target.dc, 0, 0, 2, 2, source.dc, 0, 0, 2, 2, RGB(255, 0, 255)));
  EXPECT_EQ(GetPixel(target.dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(target.dc, 1, 1), RGB(0, 0, 0));  // the transparent colour left the target

  ASSERT_TRUE(AlphaBlend(target.dc, 2, 2, 2, 2, source.dc, 0, 0, 2, 2, BLENDFUNCTION{AC_SRC_OVER, 0, 128, 0}));
  // A constant alpha of 128 over black gives 255 × 128/255 = 128 red.
  EXPECT_EQ(GetPixel(target.dc, 2, 2), RGB(128, 0, 0));

  // A quarter turn: the source's top edge runs down the target's right column.
  Canvas turned(2, 2);
  // The corners give where the source's upper-left, upper-right and lower-left land: (2,0), (2,2)
  // and (0,0), a quarter turn.
  POINT corners[3] = {{2, 0}, {2, 2}, {0, 0}};
  ASSERT_TRUE(PlgBlt(turned.dc, corners, source.dc, 0, 0, 2, 2, nullptr, 0, 0));
  EXPECT_EQ(GetPixel(turned.dc, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(turned.dc, 1, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(turned.dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(turned.dc, 0, 1), RGB(255, 0, 255));
}

struct TextStats {
  // ink counts every non-white pixel and partial those that are neither white nor black; box holds
  // the inclusive ink bounds, starting from values any pixel replaces.
  int ink = 0, partial = 0;
  RECT box{10000, 10000, -1, -1};
};

TextStats draw_text(BYTE quality, const char16_t* face, LONG height) {
  Canvas canvas(300, 80);
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfQuality = quality;
  std::u16string name = face;
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(canvas.dc, font);
  // Only the glyphs are painted, not the background of their cell.
  SetBkMode(canvas.dc, TRANSPARENT);
  EXPECT_TRUE(TextOutW(canvas.dc, 10, 10, u"Card Hg", 7));
  TextStats stats;
  Pixels pixels = canvas.pixels();
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 300; ++x) {
      DWORD p = pixels[static_cast<std::size_t>(y) * 300 + x];
      if (p == 0xFFFFFF) continue;
      ++stats.ink;
      if (p != 0) ++stats.partial;
      stats.box.left = std::min<LONG>(stats.box.left, x), stats.box.right = std::max<LONG>(stats.box.right, x);
      stats.box.top = std::min<LONG>(stats.box.top, y), stats.box.bottom = std::max<LONG>(stats.box.bottom, y);
    }
  // The font is selected out before deletion, since a selected font cannot be deleted.
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  return stats;
}

TEST(GdiRender, TextIsAntialiasedOnlyWhenTheFontAsksAndSitsInItsCell) {
  TextStats aliased = draw_text(NONANTIALIASED_QUALITY, u"DejaVu Sans", -40);
  TextStats smooth = draw_text(ANTIALIASED_QUALITY, u"DejaVu Sans", -40);
  EXPECT_GT(aliased.ink, 300);
  // Non-antialiased text must be pure black on white, with no intermediate greys.
  EXPECT_EQ(aliased.partial, 0);
  EXPECT_GT(smooth.partial, 50);
  // Cell top at y = 10: capitals start below it and descenders end within the cell.
  EXPECT_GE(aliased.box.top, 10);
  // A negative height asks for a character height of 40, so the glyphs must stay within 48 rows
  // below the cell top at y = 10.
  EXPECT_LE(aliased.box.bottom, 10 + 48);
  EXPECT_GE(aliased.box.left, 10);
  // A character height of 40 pixels: "C" and "H" are about 29 pixels high in DejaVu Sans.
  EXPECT_NEAR(aliased.box.bottom - aliased.box.top, 38, 4);
}

TEST(GdiRender, FontsMatchTheirFaceByMetrics) {
  HDC dc = CreateCompatibleDC(nullptr);
  struct Case {
    const char16_t* asked;
    const char* family;
  } cases[] = {
      {u"DejaVu Sans", "DejaVu Sans"}, {u"Arial", "Liberation Sans"}, {u"Times New Roman", "Liberation Serif"}};
  for (const Case& c : cases) {
    LOGFONTW lf{};
    lf.lfHeight = -20;
    std::u16string name = c.asked;
    std::copy(name.begin(), name.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    WCHAR face[LF_FACESIZE] = {};
    ASSERT_GT(GetTextFaceW(dc, LF_FACESIZE, face), 0);
    std::string got;
    // Narrowing each code unit is enough for the ASCII family names compared here.
    for (WCHAR* p = face; *p; ++p) got += static_cast<char>(*p);
    EXPECT_EQ(got, c.family) << "asked for a face metric-compatible with this one";
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    // A character height of 20 plus any internal leading gives a cell at least 20 pixels tall.
    EXPECT_GE(tm.tmHeight, 20);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

}  // namespace

namespace {

// Objects selected into a DC stay alive until they are selected out again.
TEST(GdiObjects, SelectedObjectsCannotBeDeleted) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 24, nullptr);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  ASSERT_NE(old_brush, nullptr);
  ASSERT_NE(old_bitmap, nullptr);
  // Deleting a selected brush or bitmap fails and leaves the handle valid.
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(bitmap));
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "a bitmap is selected into one DC at a time";
  // SelectObject returns the previously selected object, so selecting the originals back hands
  // ours out again.
  EXPECT_EQ(SelectObject(dc, old_brush), brush);
  EXPECT_EQ(SelectObject(dc, old_bitmap), bitmap);
  // Once selected out, both objects can be deleted.
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteObject(brush)) << "a deleted handle is no longer valid";
}

}  // namespace
