// The colour coder's run search: the starts of runs are found 64 values at a time with
// byte compares, and only runs, not pixels, cost a turn of the loop.
#include "render/colour-coder.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace orvena::render {

namespace {

// Output of the coder while a line is coded, kept in registers. Until the first record
// is written a run of one pixel also gets its count byte; kFirst marks that state.
template <bool kFirst>
struct RunWriter {
  BYTE* out;
  bool counted = !kFirst;

  // A finished run of `length` pixels of `value`. Both stores are unconditional: when
  // there is no count byte the value overwrites it.
  void write(ptrdiff_t length, BYTE value) {
    if (length > 127) [[unlikely]] {
      for (; length > 127; length -= 127) {
        out[0] = 0xFF;
        out[1] = value;
        out += 2;
      }
      counted = true;
    }
    out[0] = static_cast<BYTE>(0x80 + length);
    out += kFirst ? (length > 1 || !counted) : length > 1;
    *out++ = value;
    if constexpr (kFirst) counted = true;
  }
};

// Bit k set when v[k] differs from v[k - 1], for k = 0..15 (reads v[-1] to v[15]).
std::uint32_t starts16(const BYTE* v) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v - 1));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xFFFFu;
}

// Codes v[0..n) after the open run; returns where the open run starts (index into v,
// negative while it goes on from earlier values). A run that starts at index i ends the
// one before it, whose value is v[i - 1] (current for i = 0).
template <bool kFirst>
ptrdiff_t add_runs(RunWriter<kFirst>& w, const BYTE* v, DWORD n, BYTE current, ptrdiff_t start) {
  if (v[0] != current) {
    w.write(-start, current);
    start = 0;
  }
  DWORD i = 1;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t starts = std::uint64_t{starts16(v + i)} | std::uint64_t{starts16(v + i + 16)} << 16 |
                           std::uint64_t{starts16(v + i + 32)} << 32 | std::uint64_t{starts16(v + i + 48)} << 48;
    const BYTE* before = v + i - 1;
    for (; starts != 0; starts &= starts - 1) {
      const auto k = static_cast<unsigned>(__builtin_ctzll(starts));
      const ptrdiff_t at = static_cast<ptrdiff_t>(i + k);
      w.write(at - start, before[k]);
      start = at;
    }
  }
  for (; i + 16 <= n; i += 16) {
    for (std::uint32_t starts = starts16(v + i); starts != 0; starts &= starts - 1) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(i) + __builtin_ctz(starts);
      w.write(at - start, v[at - 1]);
      start = at;
    }
  }
  for (; i < n; ++i) {
    if (v[i] != v[i - 1]) {
      w.write(static_cast<ptrdiff_t>(i) - start, v[i - 1]);
      start = static_cast<ptrdiff_t>(i);
    }
  }
  return start;
}

// Runs code(writer) with the writer for the coder's state; returns the new position.
template <class Code>
DWORD write_runs(BYTE* out, DWORD pos, bool& counted, Code code) {
  if (!counted) {
    RunWriter<true> w{out + pos};
    code(w);
    counted = w.counted;
    return static_cast<DWORD>(w.out - out);
  }
  RunWriter<false> w{out + pos};
  code(w);
  return static_cast<DWORD>(w.out - out);
}

}  // namespace

void ColourCoder::add_values(const BYTE* v, DWORD n) {
  if (n == 0) return;
  ptrdiff_t start = -static_cast<ptrdiff_t>(run_);
  pos_ = write_runs(out_, pos_, counted_, [&](auto& w) { start = add_runs(w, v, n, current_, start); });
  current_ = v[n - 1];
  run_ = static_cast<DWORD>(static_cast<ptrdiff_t>(n) - start);
}

DWORD ColourCoder::finish() {
  pos_ = write_runs(out_, pos_, counted_, [&](auto& w) { w.write(run_, current_); });
  payload_.count = pos_;
  store_count_field(payload_.block.get(), pos_);
  return pos_;
}

}  // namespace orvena::render
