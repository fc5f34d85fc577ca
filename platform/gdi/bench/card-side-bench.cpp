// Rendering speed of a card side through the application side: a typical side (one
// 600 x 800 photo stretched HALFTONE into 300 x 400, five text lines, four shapes;
// target 15 ms on one core) and a whole-card HALFTONE photo into 1004 x 640 (target 8 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gdi/wingdi.h"

namespace {

// A photo-like 24-bit bottom-up DIB: smooth gradients with some texture.
struct Photo {
  // A positive biHeight marks the DIB as bottom-up; the image is 24 bits per pixel, BI_RGB, with
  // no palette.
  Photo(int w, int h) : width(w), height(h) {
    info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16; widths 600 and 1004 need no padding.
    const int stride = (w * 3 + 3) & ~3;
    bits.resize(static_cast<std::size_t>(stride) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        BYTE* p = &bits[static_cast<std::size_t>(y) * stride + 3 * x];
        // Byte 0 ramps with x and byte 1 with y, while x ^ y in byte 2 adds the texture that keeps
        // HALFTONE from meeting only flat areas.
        p[0] = static_cast<BYTE>(x * 255 / w), p[1] = static_cast<BYTE>(y * 255 / h),
        p[2] = static_cast<BYTE>((x ^ y) & 0xFF);
      }
  }
  int width, height;
  BITMAPINFO info{};
  std::vector<BYTE> bits;
};

// A memory DC holding a card-sized raster.
struct Card {
  // A memory DC compatible with the screen (null argument), with a card-sized 24-bit bitmap
  // selected into it; the bitmap that was selected before is kept so it can be put back.
  Card() {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(1004, 640, 1, 24, nullptr);
    old = SelectObject(dc, bitmap);
  }
  // The old bitmap is selected back first, so the card bitmap is no longer in the DC when it is
  // deleted.
  ~Card() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

// A negative lfHeight asks for a character height rather than a cell height. The face name is
// copied without a terminator, so it relies on lf{} having zeroed the rest of lfFaceName.
HFONT make_font(LONG height, LONG weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::u16string face = u"Arial";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Fonts, brush, pen and photo are made once, outside the timed loop; each iteration redraws the
// whole side from white, so iterations do not depend on one another.
void BM_TypicalCardSide(benchmark::State& state) {
  Card card;
  Photo photo(600, 800);
  HFONT name = make_font(-60, FW_BOLD), detail = make_font(-36, FW_NORMAL);
  HBRUSH band = CreateSolidBrush(RGB(0, 60, 140));
  HPEN frame = CreatePen(PS_SOLID, 3, RGB(200, 0, 0));
  const char16_t* lines[5] = {u"Jordan Example", u"Member 0042-7781", u"Valid until 12/2030", u"Orvena Card Club",
                              u"Access level B"};
  POINT badge[5] = {{900, 500}, {960, 540}, {940, 610}, {860, 610}, {840, 540}};
  // Stretch and background modes stay in the DC between iterations, so they are set once, before
  // the timing starts.
  SetStretchBltMode(card.dc, HALFTONE);
  SetBkMode(card.dc, TRANSPARENT);
  for (auto _ : state) {
    PatBlt(card.dc, 0, 0, 1004, 640, WHITENESS);
    StretchDIBits(card.dc, 40, 120, 300, 400, 0, 0, 600, 800, photo.bits.data(), &photo.info, DIB_RGB_COLORS, SRCCOPY);
    RECT top{0, 0, 1004, 90};
    FillRect(card.dc, &top, band);
    // The frame pen with the null brush draws only the outline around the photo; the band brush
    // selected after it then fills the ellipse and the badge polygon.
    HGDIOBJ old_pen = SelectObject(card.dc, frame);
    SelectObject(card.dc, GetStockObject(NULL_BRUSH));
    Rectangle(card.dc, 30, 110, 350, 530);
    SelectObject(card.dc, band);
    Ellipse(card.dc, 700, 120, 960, 300);
    Polygon(card.dc, badge, 5);
    SelectObject(card.dc, old_pen);
    for (int i = 0; i < 5; ++i) {
      SelectObject(card.dc, i == 0 ? name : detail);
      TextOutW(card.dc, 380, 140 + 70 * i, lines[i], static_cast<int>(std::char_traits<char16_t>::length(lines[i])));
    }
    // Reading a pixel back and handing it to DoNotOptimize keeps the drawing from being optimised
    // away.
    benchmark::DoNotOptimize(GetPixel(card.dc, 500, 300));
  }
  // Stock objects are selected first, so neither font nor the band brush is still in the DC when
  // it is deleted; the pen was already put back inside the loop.
  SelectObject(card.dc, GetStockObject(SYSTEM_FONT));
  SelectObject(card.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(name);
  DeleteObject(detail);
  DeleteObject(band);
  DeleteObject(frame);
}
BENCHMARK(BM_TypicalCardSide)->Unit(benchmark::kMillisecond);

void BM_WholeCardHalftone(benchmark::State& state) {
  Card card;
  // The source photo's size comes from the benchmark arguments, while the destination is always
  // the full 1004 x 640 card.
  Photo photo(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  SetStretchBltMode(card.dc, HALFTONE);
  for (auto _ : state) {
    StretchDIBits(card.dc, 0, 0, 1004, 640, 0, 0, photo.width, photo.height, photo.bits.data(), &photo.info,
                  DIB_RGB_COLORS, SRCCOPY);
    benchmark::DoNotOptimize(GetPixel(card.dc, 500, 300));
  }
}
// The three source sizes are the card's own size (no scaling), about 1.6 times larger, and exactly
// twice as large in each direction.
BENCHMARK(BM_WholeCardHalftone)
    ->Args({1004, 640})
    ->Args({1600, 1020})
    ->Args({2008, 1280})
    ->Unit(benchmark::kMillisecond);

}  // namespace
