// The job stream interpreter on a three-card YMCKO job over a lower port that takes
// every write and answers every read with an acknowledge at once: panel bytes per
// second through the monitor, and the monitor's CPU time per card.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "cardlang/command-encode.h"
#include "langmon/tests/instant-port.h"

namespace {

constexpr int kCards = 3;
constexpr std::size_t kColourPanel = 1004 * 640 * 7 / 8;  // 7 bits per pixel
constexpr std::size_t kBitPanel = 1004 * 640 / 8;
constexpr std::size_t kSpoolerPiece = 64 * 1024;

// Three cards as the driver writes them: Y, M, C downloads and prints, the black
// and overlay masks, and the card moves.
std::string three_card_job(std::size_t& panel_bytes) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> colour(kColourPanel), bits(kBitPanel);
  for (auto& b : colour) b = static_cast<std::uint8_t>(random());
  for (auto& b : bits) b = static_cast<std::uint8_t>(random());
  std::string job = orvena::cardlang::command_text("pSTF", {1}) + orvena::cardlang::command_text("pSCc", {0, 10, 10}) +
                    orvena::cardlang::command_text("pSBc", {0, 5}) + orvena::cardlang::command_text("pSTO", {0, 0}) +
                    orvena::cardlang::command_text("pSVc", {0, 5});
  panel_bytes = 0;
  for (int card = 0; card < kCards; ++card) {
    job += orvena::cardlang::command_text("pSCIO", {1, 0}) + orvena::cardlang::command_text("mCM", {1, 2}) +
           orvena::cardlang::command_text("mCM", {2, 5});
    for (int c = 0; c < 3; ++c) {
      orvena::cardlang::append_data_block(job, "bGc", {0, c, 0, 0, 1004, 640}, colour);
      job += orvena::cardlang::command_text("Prp", {0, c});
      panel_bytes += colour.size();
    }
    for (int k = 0; k < 2; ++k) {
      orvena::cardlang::append_data_block(job, "bGm", {0, k, 0, 0, 1004, 640, 0}, bits);
      job += orvena::cardlang::command_text("Prp", {0, 3 + k});
      panel_bytes += bits.size();
    }
    job += orvena::cardlang::command_text("mCM", {5, 2}) + orvena::cardlang::command_text("mCM", {2, 7});
  }
  return job;
}

void BM_InterpretThreeCardJob(benchmark::State& state) {
  langmon_test::InstantPort instant;
  orvena::langmon::IniPort* port = instant.get();
  std::size_t panel_bytes = 0;
  const std::string job = three_card_job(panel_bytes);
  std::string work = job;
  for (auto _ : state) {
    instant.reset();
    DWORD written = 0;
    // In the spooler's pieces, as WritePort receives them.
    for (std::size_t at = 0; at < work.size(); at += kSpoolerPiece) {
      const DWORD size = static_cast<DWORD>(std::min(kSpoolerPiece, work.size() - at));
      if (orvena::langmon::interpret_stream(port, reinterpret_cast<BYTE*>(work.data() + at), size, &written) != 0) {
        state.SkipWithError("the interpreter stopped the job");
        break;
      }
    }
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * panel_bytes));
  state.counters["cpu_per_card"] = benchmark::Counter(static_cast<double>(state.iterations() * kCards),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InterpretThreeCardJob)->Unit(benchmark::kMillisecond);

}  // namespace
