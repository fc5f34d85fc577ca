// The colour coder's run search with byte shuffles (compiled for SSSE3, used only where
// the processor has it). Eight values at a time: the first change closes a run that may
// have begun long before and is written on its own; the records of the runs between the
// later changes, at most seven pixels long, are one shuffle of the eight values and the
// count bytes, picked by a table indexed by the changes.
#include <tmmintrin.h>

#include <array>

#include "render/colour-coder-runs.h"

namespace orvena::render {

namespace {

// The records of the runs between the changes of one group of eight values: the byte
// picks from [value before each of the eight][count bytes 0x82-0x87], and their number.
struct GroupShuffle {
  alignas(16) BYTE pick[16];
  BYTE size;
};

constexpr std::array<GroupShuffle, 256> make_group_shuffles() {
  std::array<GroupShuffle, 256> table{};
  for (unsigned m = 0; m < 256; ++m) {
    GroupShuffle& g = table[m];
    for (BYTE& p : g.pick) p = 0x80;  // a zero byte: never counted in size
    int previous = -1;
    for (int k = 0; k < 8; ++k) {
      if (!((m >> k) & 1)) continue;
      if (previous >= 0) {
        const int length = k - previous;
        if (length > 1) g.pick[g.size++] = static_cast<BYTE>(8 + length - 2);
        g.pick[g.size++] = static_cast<BYTE>(k);  // the value before change k
      }
      previous = k;
    }
  }
  return table;
}

constexpr std::array<GroupShuffle, 256> kGroupShuffles = make_group_shuffles();

}  // namespace

bool has_run_shuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

ptrdiff_t shuffle_runs64(BYTE*& out, const BYTE* v, std::uint64_t starts, ptrdiff_t start) {
  const __m128i counts =
      _mm_set_epi8(0, 0, static_cast<char>(0x87), static_cast<char>(0x86), static_cast<char>(0x85),
                   static_cast<char>(0x84), static_cast<char>(0x83), static_cast<char>(0x82), 0, 0, 0, 0, 0, 0, 0, 0);
  RunWriter<false> w{out};
  for (int group = 0; group < 64; group += 8) {
    const auto m = static_cast<unsigned>((starts >> group) & 0xFF);
    if (m == 0) continue;
    const int first = __builtin_ctz(m);
    w.write(group + first - start, v[group + first - 1]);
    const __m128i before = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + group - 1)), counts);
    const GroupShuffle& g = kGroupShuffles[m];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.out),
                     _mm_shuffle_epi8(before, _mm_load_si128(reinterpret_cast<const __m128i*>(g.pick))));
    w.out += g.size;
    start = group + 31 - __builtin_clz(m);
  }
  out = w.out;
  return start;
}

}  // namespace orvena::render
