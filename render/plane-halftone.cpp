// The five black halftoning methods with their threshold matrices.
#include "render/plane-halftone.h"

#include <memory>
#include <new>

namespace orvena::render {

namespace {

// kM1 holds 0 to 63, scaled by (kDitherDepth + 1) / 2, so its thresholds run from 0 up to 7 * 63 /
// 2 = 220.
constexpr int kDitherDepth = 6;

constexpr BYTE kM1[8][8] = {
    {62, 58, 45, 41, 37, 49, 53, 61}, {54, 34, 25, 21, 17, 29, 33, 57},
    {50, 30, 13, 9, 5, 12, 24, 44},   {38, 18, 6, 1, 0, 8, 20, 40},
    {42, 22, 10, 2, 3, 4, 16, 36},    {46, 26, 14, 7, 11, 15, 28, 48},
    {59, 35, 31, 19, 23, 27, 32, 52}, {63, 55, 51, 39, 43, 47, 56, 60},
};

constexpr BYTE kM2[8][8] = {
    {28, 31, 15, 4, 1, 3, 6, 25},   {12, 21, 23, 7, 10, 18, 22, 24},
    {5, 9, 17, 19, 14, 26, 20, 16}, {2, 0, 13, 29, 30, 27, 11, 8},
    {1, 3, 6, 25, 28, 31, 15, 4},   {10, 18, 22, 24, 12, 21, 23, 7},
    {14, 26, 20, 16, 5, 9, 17, 19}, {30, 27, 11, 8, 2, 0, 13, 29},
};

// M3[r][c] = T[(c + 11 r) mod 18]
constexpr BYTE kT[18] = {0, 2, 1, 13, 15, 12, 9, 8, 11, 6, 10, 7, 4, 5, 16, 17, 14, 3};

// A value equal to the threshold gives 0; only a strictly greater one gives 255.
BYTE ink_above(int value, int threshold) { return value > threshold ? 255 : 0; }

// Every byte is cut at 128: 128 gives 0, 129 gives 255.
void halftone_threshold(BYTE* plane, int width, int height) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) plane[i] = ink_above(plane[i], 128);
}

template <class Threshold>
void halftone_ordered(BYTE* plane, int width, int height, Threshold threshold) {
  for (int r = 0; r < height; ++r) {
    BYTE* row = plane + static_cast<size_t>(r) * width;
    for (int x = 0; x < width; ++x) row[x] = ink_above(row[x], threshold(r, x));
  }
}

// Floyd-Steinberg weights, row by row, left to right, divisions truncating toward zero.
BOOL halftone_diffusion(BYTE* plane, int width, int height) {
  // Two zeroed rows of carried error, the current row and the next. If the allocation fails, FALSE
  // is returned with the plane untouched.
  std::unique_ptr<int[]> errors(new (std::nothrow) int[2 * static_cast<size_t>(width)]());
  if (!errors) return FALSE;
  int* current = errors.get();
  int* next = current + width;
  for (int r = 0; r < height; ++r) {
    BYTE* row = plane + static_cast<size_t>(r) * width;
    for (int x = 0; x < width; ++x) {
      // v can leave 0..255 as error piles up. For example, v = 200 gives out 255 and e = -55, so
      // the right neighbour gets 7 * -55 / 16 = -24.
      const int v = row[x] + current[x];
      const int out = v <= 128 ? 0 : 255;
      const int e = v - out;
      row[x] = static_cast<BYTE>(out);
      next[x] += 5 * e / 16;
      if (x + 1 < width) {
        current[x + 1] += 7 * e / 16;
        next[x + 1] += e / 16;
      }
      if (x > 0) next[x - 1] += 3 * e / 16;
    }
    // The finished row's buffer is zeroed and swapped in as the next row, so each row starts from
    // only the error pushed down from the row above.
    for (int x = 0; x < width; ++x) current[x] = 0;
    int* done = current;
    current = next;
    next = done;
  }
  return TRUE;
}

}  // namespace

BOOL halftone_plane(BYTE* plane, int width, int height, int method) {
  // The matrices tile from the plane's first row and column. kM2's 0..31 gives thresholds up to 13
  // * 31 / 2 = 201, and kT's 0..17 gives up to 12 * 17 = 204.
  switch (method) {
    case kDitherThreshold:
      halftone_threshold(plane, width, height);
      return TRUE;
    case kDitherOrdered8:
      halftone_ordered(plane, width, height,
                       [](int r, int x) { return (kDitherDepth + 1) * kM1[r % 8][x % 8] / 2; });
      return TRUE;
    case kDitherOrdered8b:
      halftone_ordered(plane, width, height, [](int r, int x) { return 13 * kM2[r % 8][x % 8] / 2; });
      return TRUE;
    case kDitherOrdered18:
      halftone_ordered(plane, width, height, [](int r, int x) { return 12 * kT[(x % 18 + 11 * (r % 18)) % 18]; });
      return TRUE;
    case kDitherDiffusion:
      return halftone_diffusion(plane, width, height);
    // An unknown method returns FALSE and leaves the plane as it was.
    default:
      return FALSE;
  }
}

}  // namespace orvena::render
