// Trace channel figures: lines per second of one writer (80-character lines, with
// and without the timestamp prefix), and four writer processes on one channel at
// once with this process draining it and counting torn or interleaved lines.
#include "trace/tests/trace-line-check.h"
#include "trace/tests/writer-process.h"
#include "trace/trace-reader.h"
#include "trace/trace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void use_private_namespace() {
  static const bool done = [] {
    const std::string ns = "trace-bench-" + std::to_string(getpid());
    setenv("ORVENA_NS", ns.c_str(), 1);
    return true;
  }();
  (void)done;
}

// dbg_print of an 80-character line; mode 0 stores the line alone, mode 1 (what the
// deliverables use) adds the timestamp prefix.
void BM_OneWriterLines(benchmark::State& state) {
  use_private_namespace();
  const int mode = static_cast<int>(state.range(0));
  if (dbg_init("bench one writer", mode) < 0) {
    state.SkipWithError("dbg_init failed");
    return;
  }
  const std::string line = make_check_line("one", 0, 80);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dbg_print("%s", line.c_str()));
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  dbg_end();
}
BENCHMARK(BM_OneWriterLines)->Arg(0)->Arg(1)->ArgName("timestamp_mode")->UseRealTime();

struct DrainCount {
  long lines = 0;
  long torn = 0;
  long overflows = 0;
};

void count_lines(const char* text, std::size_t length, DrainCount& count) {
  std::string_view rest(text, length);
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    std::string tag;
    long seq = 0;
    if (line.size() != 79 || !parse_check_line(line, tag, seq)) {
      if (line.find("</b>") == std::string_view::npos) ++count.torn;  // registration lines aside
    } else {
      ++count.lines;
    }
    if (nl == std::string_view::npos) {
      ++count.torn;  // a drain always ends at a line end
      break;
    }
    rest.remove_prefix(nl + 1);
  }
}

void BM_FourWriterProcesses(benchmark::State& state) {
  use_private_namespace();
  const long per_writer = state.range(0);
  std::vector<char> buffer(kTraceDrainBufferSize);
  DrainCount total;
  double seconds = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<WriterProcess>> writers;
    for (int i = 0; i < 4; ++i) writers.push_back(std::make_unique<WriterProcess>("bench four writers", 0));
    const int channel = writers.front()->channel();
    auto drain = [&] {
      DWORD capacity = kTraceDrainBufferSize;
      const int result = map_get(channel, buffer.data(), &capacity);
      if (result > 0) ++total.overflows;
      if (result >= 0) count_lines(buffer.data(), capacity, total);
    };
    drain();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) writers[i]->send("lines " + std::to_string(per_writer) + " 80 W" + std::to_string(i));
    for (auto& writer : writers) {
      // Drain continuously while this writer works; its answer ends its run.
      do {
        drain();
      } while (!writer->has_answer());
      writer->read_line();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    drain();
    map_close(channel);
  }
  state.counters["lines_read"] = static_cast<double>(total.lines);
  state.counters["torn_lines"] = static_cast<double>(total.torn);
  state.counters["overflows"] = static_cast<double>(total.overflows);
  state.counters["written/s"] = static_cast<double>(4 * per_writer * state.iterations()) / seconds;
}
BENCHMARK(BM_FourWriterProcesses)->Arg(250000)->ArgName("lines_per_writer")->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
