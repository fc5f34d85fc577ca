// The colour coder's run search, shared by its two forms: the record writer, the change
// masks of 16 values, and the search over 64 values with byte shuffles (SSSE3, chosen at
// run time). Internal to the coder; the helpers have internal linkage so that the copy
// compiled for SSSE3 is never picked for the portable code.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "platform/base/win32-types.h"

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
inline std::uint32_t starts16(const BYTE* v) {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v - 1));
  return ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xFFFFu;
}

// Bit k set when v[k] differs from v[k - 1], for k = 0..63.
inline std::uint64_t starts64(const BYTE* v) {
  return std::uint64_t{starts16(v)} | std::uint64_t{starts16(v + 16)} << 16 | std::uint64_t{starts16(v + 32)} << 32 |
         std::uint64_t{starts16(v + 48)} << 48;
}

}  // namespace

// Whether this processor has the byte shuffles the faster run search needs.
bool has_run_shuffles();

// Codes the runs that start in v[0..64), bit k of `starts` marking a run that starts at
// v[k]; `start` is where the open run starts (index into v, negative while it goes on
// from earlier values) and is returned moved to the last run start. The first record is
// already written. Needs SSSE3 (has_run_shuffles()), and room for 16 bytes past each
// record it writes.
ptrdiff_t shuffle_runs64(BYTE*& out, const BYTE* v, std::uint64_t starts, ptrdiff_t start);

}  // namespace orvena::render
