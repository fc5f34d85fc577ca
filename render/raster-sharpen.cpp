// Unsharp masking: a 1 2 1 / 2 4 2 / 1 2 1 blur (divided by 16) of the interior
// pixels, and every byte moved away from its blurred value by strength times the
// difference when that difference is at least 3, clamped to 0-255.
//
// The byte pass walks the raster as `width` columns by 3 x `height` rows of bytes and
// leaves that array's outer rows and columns alone; earlier drivers printed exactly
// this. Border pixels blur to themselves and never change, so what is left of the
// rule is: in pixel row r, byte j of the row is skipped when j mod width is 0 or
// width - 1 (the row starts at 3 * width * r, a multiple of width).
//
// A row at a time: the column sums of the blur (above + 2 row + below) in 16-bit
// words, then the byte pass 16 bytes at a time from them. Only two original rows are
// kept (the row being written and the one below it, already written); the row above
// is still untouched in the raster.
#include "render/raster-sharpen.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace orvena::render {

namespace {

// Bytes [begin, end) of row r, one at a time: above/row/below are the original rows r+1, r, r-1.
void sharpen_span(const BYTE* above, const BYTE* row, const BYTE* below, BYTE* out, size_t begin, size_t end,
                  int strength) {
  for (size_t j = begin; j < end; ++j) {
    const int blurred = (above[j - 3] + 2 * above[j] + above[j + 3] + 2 * row[j - 3] + 4 * row[j] +
                         2 * row[j + 3] + below[j - 3] + 2 * below[j] + below[j + 3]) >>
                        4;
    const int c = row[j];
    const int d = c - blurred;
    const int v = std::clamp(c + strength * d, 0, 255);
    out[j] = static_cast<BYTE>(d > -3 && d < 3 ? c : v);
  }
}

__m128i load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load_words(const WORD* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// sums[j] = above[j] + 2 row[j] + below[j] for j in [0, n).
void column_sums(const BYTE* above, const BYTE* row, const BYTE* below, WORD* sums, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m128i a = load(above + j), r = load(row + j), b = load(below + j);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                     _mm_slli_epi16(_mm_unpacklo_epi8(r, zero), 1));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                                     _mm_slli_epi16(_mm_unpackhi_epi8(r, zero), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + j), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + j + 8), hi);
  }
  for (; j < n; ++j) sums[j] = static_cast<WORD>(above[j] + 2 * row[j] + below[j]);
}

// Eight sharpened bytes as words: c the original, sums the column sums at its bytes, s the strength
// limited to +-128. With |d| >= 3 any larger strength saturates the same way, and
// 128 * 255 + 255 saturates the 16-bit add to a value that still packs to 255.
__m128i sharpen_words(__m128i c, const WORD* sums, __m128i s) {
  const __m128i sum =
      _mm_add_epi16(_mm_add_epi16(load_words(sums - 3), load_words(sums + 3)), _mm_slli_epi16(load_words(sums), 1));
  const __m128i d = _mm_sub_epi16(c, _mm_srli_epi16(sum, 4));
  const __m128i moved = _mm_adds_epi16(c, _mm_mullo_epi16(d, s));
  const __m128i keep = _mm_and_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(-3)), _mm_cmplt_epi16(d, _mm_set1_epi16(3)));
  return _mm_or_si128(_mm_and_si128(keep, c), _mm_andnot_si128(keep, moved));
}

// Bytes [3, end) of a row, 16 at a time while whole vectors fit, from the row's column
// sums; returns where the vectors stopped.
size_t sharpen_vectors(const BYTE* row, const WORD* sums, BYTE* out, size_t end, int strength) {
  const __m128i s = _mm_set1_epi16(static_cast<short>(std::clamp(strength, -128, 128)));
  const __m128i zero = _mm_setzero_si128();
  size_t j = 3;
  for (; j + 16 <= end; j += 16) {
    const __m128i c = load(row + j);
    const __m128i lo = sharpen_words(_mm_unpacklo_epi8(c, zero), sums + j, s);
    const __m128i hi = sharpen_words(_mm_unpackhi_epi8(c, zero), sums + j + 8, s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(lo, hi));
  }
  return j;
}

}  // namespace

BOOL sharpen_raster(BYTE* raster, int width, int height, int strength) {
  const size_t stride = 3 * static_cast<size_t>(width);
  std::unique_ptr<BYTE[]> originals(new (std::nothrow) BYTE[2 * stride]);
  std::unique_ptr<WORD[]> sums(new (std::nothrow) WORD[stride]);
  if (!originals || !sums) return FALSE;
  if (strength == 0 || width < 3 || height < 3) return TRUE;  // nothing can change

  const size_t w = static_cast<size_t>(width);
  const size_t end = stride - 3;  // interior pixel bytes are [3, stride - 3)
  // The skipped positions inside them.
  const size_t cuts[] = {w - 1, w, 2 * w - 1, 2 * w};
  BYTE* below = originals.get();
  BYTE* row = originals.get() + stride;
  std::memcpy(below, raster, stride);
  for (int r = 1; r + 1 < height; ++r) {
    BYTE* out = raster + r * stride;
    const BYTE* above = out + stride;
    std::memcpy(row, out, stride);
    column_sums(above, row, below, sums.get(), stride);
    const size_t tail = sharpen_vectors(row, sums.get(), out, end, strength);
    sharpen_span(above, row, below, out, tail, end, strength);
    for (size_t cut : cuts)
      if (cut >= 3 && cut < end) out[cut] = row[cut];
    std::swap(below, row);
  }
  return TRUE;
}

}  // namespace orvena::render
