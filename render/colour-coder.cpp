// The colour coder's run search: the starts of runs are found 64 values at a time with
// byte compares, and only runs, not pixels, cost a turn of the loop; where the processor
// has byte shuffles, runs of up to seven pixels cost none.
#include "render/colour-coder.h"

#include "platform/base/byte-order.h"
#include "render/colour-coder-runs.h"

namespace orvena::render {

namespace {

// Codes v[0..n) after the open run; returns where the open run starts (index into v,
// negative while it goes on from earlier values). A run that starts at index i ends the
// one before it, whose value is v[i - 1] (current for i = 0).
template <bool kFirst>
ptrdiff_t add_runs(RunWriter<kFirst>& w, const BYTE* v, DWORD n, BYTE current, ptrdiff_t start, bool shuffled) {
  if (v[0] != current) {
    w.write(-start, current);
    start = 0;
  }
  DWORD i = 1;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t starts = starts64(v + i);
    if (!kFirst && shuffled) {  // records from the first on carry their count bytes the usual way
      start = shuffle_runs64(w.out, v + i, starts, start - static_cast<ptrdiff_t>(i)) + static_cast<ptrdiff_t>(i);
      continue;
    }
    const BYTE* before = v + i - 1;
    for (; starts != 0; starts &= starts - 1) {
      const auto k = static_cast<unsigned>(__builtin_ctzll(starts));
      const ptrdiff_t at = static_cast<ptrdiff_t>(i + k);
      w.write(at - start, before[k]);
      start = at;
    }
  }
  if (!kFirst && shuffled && i < n && n > 64) {  // the rest as one block of the last 64 values
    const DWORD base = n - 64;
    const std::uint64_t starts = starts64(v + base) & (~std::uint64_t{0} << (i - base));
    return shuffle_runs64(w.out, v + base, starts, start - static_cast<ptrdiff_t>(base)) + static_cast<ptrdiff_t>(base);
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

ColourCoder::ColourCoder(PanelPayload& payload, RunSearch search)
    : out_(payload.payload()), payload_(payload), shuffles_(search == RunSearch::best && has_run_shuffles()) {}

void ColourCoder::add_values(const BYTE* v, DWORD n) {
  if (n == 0) return;
  ptrdiff_t start = -static_cast<ptrdiff_t>(run_);
  // The shuffles store 16 bytes past a record: only with that much room beyond the most
  // these values can add (each at most a byte; the open run, finished with some of them,
  // two per 127 pixels and a record of its remainder).
  const bool shuffled =
      shuffles_ && std::uint64_t{pos_} + 2 * (run_ / 127 + 2) + n + 16 <= std::uint64_t{payload_.capacity};
  pos_ = write_runs(out_, pos_, counted_, [&](auto& w) { start = add_runs(w, v, n, current_, start, shuffled); });
  current_ = v[n - 1];
  run_ = static_cast<DWORD>(static_cast<ptrdiff_t>(n) - start);
}

DWORD ColourCoder::finish() {
  pos_ = write_runs(out_, pos_, counted_, [&](auto& w) { w.write(run_, current_); });
  payload_.count = pos_;
  store_be32(payload_.block.get(), pos_);
  return pos_;
}

}  // namespace orvena::render
