// Line-at-a-time colour values: per component, 16 lanes of the generator each stepping
// 48 draws, so that lane k of component c always holds draw 3 (i + k) + c + 1 of the
// line (counting the state at the line's start as draw 0).
#include "render/colour-value-line.h"

#include <emmintrin.h>

namespace orvena::render {

namespace {

constexpr DWORD kMul = 214013u;
constexpr DWORD kAdd = 2531011u;
constexpr int kLanes = 16;

constexpr RandJump compose(RandJump first, RandJump then) {
  return {first.mul * then.mul, first.add * then.mul + then.add};
}

constexpr RandJump jump_by_squaring(DWORD k) {
  RandJump result{1, 0};
  RandJump step{kMul, kAdd};
  for (; k != 0; k >>= 1) {
    if (k & 1) result = compose(result, step);
    step = compose(step, step);
  }
  return result;
}

// The jumps to each lane's first draw, and the step of every lane.
struct LaneJumps {
  RandJump start[3][kLanes];
  RandJump step;
};

constexpr LaneJumps make_lane_jumps() {
  LaneJumps j{};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < kLanes; ++k) j.start[c][k] = jump_by_squaring(DWORD(3 * k + c + 1));
  j.step = jump_by_squaring(3 * kLanes);
  return j;
}

constexpr LaneJumps kLaneJumps = make_lane_jumps();

// state * mul for four 32-bit lanes (SSE2 has no 32-bit low multiply: two 32 x 32 -> 64
// multiplies of the even and the odd lanes, their low halves put back in order).
__m128i mul_lanes(__m128i state, __m128i mul) {
  const __m128i even = _mm_mul_epu32(state, mul);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(state, 32), mul);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// The generator's result is bits 16-30 of the state; the dither compares its top three
// bits (5 bits per pixel) or its top bit (7 bits) with the remainder of the reduction:
// a 16-byte vector of those draws from the 16 lanes.
template <int kBits>
__m128i draws_of_lanes(const __m128i lanes[4]) {
  constexpr int kShift = kBits == 5 ? 28 : 30;
  const __m128i low = _mm_packs_epi32(_mm_srli_epi32(lanes[0], kShift), _mm_srli_epi32(lanes[1], kShift));
  const __m128i high = _mm_packs_epi32(_mm_srli_epi32(lanes[2], kShift), _mm_srli_epi32(lanes[3], kShift));
  return _mm_and_si128(_mm_packus_epi16(low, high), _mm_set1_epi8(kBits == 5 ? 7 : 1));
}

// 16 values from 16 inverted components u: q = u / 8 raised by one when q < 31 and
// u mod 8 exceeds the draw (5 bits), or q = u / 2 raised when q < 127, q != 63 and u is
// odd above a zero draw. All bytes stay below 128, so signed byte compares are exact.
template <int kBits>
__m128i values_of(__m128i u, __m128i draw) {
  if constexpr (kBits == 5) {
    const __m128i q = _mm_and_si128(_mm_srli_epi16(u, 3), _mm_set1_epi8(31));
    const __m128i raise =
        _mm_and_si128(_mm_cmpgt_epi8(_mm_and_si128(u, _mm_set1_epi8(7)), draw), _mm_cmplt_epi8(q, _mm_set1_epi8(31)));
    return _mm_sub_epi8(q, raise);
  } else {
    const __m128i q = _mm_and_si128(_mm_srli_epi16(u, 1), _mm_set1_epi8(127));
    const __m128i odd_above = _mm_cmpgt_epi8(_mm_and_si128(u, _mm_set1_epi8(1)), draw);
    const __m128i below_top = _mm_cmplt_epi8(q, _mm_set1_epi8(127));
    const __m128i not_63 = _mm_xor_si128(_mm_cmpeq_epi8(q, _mm_set1_epi8(63)), _mm_set1_epi8(-1));
    return _mm_sub_epi8(q, _mm_and_si128(_mm_and_si128(odd_above, below_top), not_63));
  }
}

template <int kBits>
void values_of_component(const BYTE* component, BYTE* values, int n, DWORD state, int c) {
  alignas(16) DWORD start[kLanes];
  for (int k = 0; k < kLanes; ++k) start[k] = advance(state, kLaneJumps.start[c][k]);
  __m128i lanes[4];
  for (int v = 0; v < 4; ++v) lanes[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(start + 4 * v));
  const __m128i mul = _mm_set1_epi32(static_cast<int>(kLaneJumps.step.mul));
  const __m128i add = _mm_set1_epi32(static_cast<int>(kLaneJumps.step.add));
  for (int i = 0; i < n; i += kLanes) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(component + i));
    const __m128i u = _mm_xor_si128(v, _mm_set1_epi8(-1));  // 255 - v
    _mm_store_si128(reinterpret_cast<__m128i*>(values + i), values_of<kBits>(u, draws_of_lanes<kBits>(lanes)));
    for (__m128i& lane : lanes) lane = _mm_add_epi32(mul_lanes(lane, mul), add);
  }
}

}  // namespace

RandJump rand_jump(DWORD k) { return jump_by_squaring(k); }

void colour_values_of_line(const BYTE* const components[3], int n, int bits_per_pixel, DWORD& state,
                           BYTE* const values[3]) {
  for (int c = 0; c < 3; ++c) {
    if (bits_per_pixel == 5) {
      values_of_component<5>(components[c], values[c], n, state, c);
    } else {
      values_of_component<7>(components[c], values[c], n, state, c);
    }
  }
  state = advance(state, rand_jump(DWORD(3 * n)));
}

}  // namespace orvena::render
