// Rendering one full ring of typical trace (204,764 bytes: timestamped lines with the
// system's colours, bold entries, italic sub-steps) into a channel window, on the
// offscreen platform. Target: at most 100 ms per ring.
#include "trace/ring.h"
#include "traceview/trace-window.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Lines in the shape the monitor writes, repeated until exactly one ring is full.
std::string typical_ring() {
  const char* lines[] = {
      "<000080>%-15.2f</>\t<B75727><b>WritePort(\"USB001\", %d bytes)\n",
      "<000080>%-15.2f</>\t<808080>\t<i>before OpenPort()\n",
      "<000080>%-15.2f</>\t<158015>printing panel Yellow on front, card %d\n",
      "<000080>%-15.2f</>\t<DD0099>IEEE 1284 device ID string: MFG:Orvena;CMD:KPL;MDL:Solvanta %d;\n",
      "<000080>%-15.2f</>\t<FF0000>\tError in ReadPort(): %d The device is not ready.\n",
      "<000080>%-15.2f</>\t<808080>reply 06 after <b>St</b> (%d ms)\n",
  };
  std::string ring;
  char line[256];
  for (int i = 0; ring.size() < kTraceRingSize; ++i) {
    std::snprintf(line, sizeof line, lines[i % 6], i * 0.37, i);
    ring += line;
  }
  ring.resize(kTraceRingSize);
  return ring;
}

QApplication& offscreen_app() {
  static int argc = 1;
  static char name[] = "tracevue_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = (setenv("QT_QPA_PLATFORM", "offscreen", 0), new QApplication(argc, argv));
  return *app;
}

void BM_RenderFullRing(benchmark::State& state) {
  offscreen_app();
  const std::string ring = typical_ring();
  for (auto _ : state) {
    state.PauseTiming();
    TraceWindow window(10, QStringLiteral("bench"));
    window.show();
    QApplication::processEvents();
    state.ResumeTiming();
    window.show_trace(ring);
    QApplication::processEvents();  // the layout and paint that follow the insertions
  }
  state.counters["bytes"] = static_cast<double>(ring.size());
}
BENCHMARK(BM_RenderFullRing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

