// A double-sided card from its layout file to the spooled job: the layout and its
// pictures read, both sides drawn through the engine, rendered by the real card driver
// into panels and commands, and spooled on a queue of a real spooler (target: 40 ms per
// card). The queue's port is held so that printing does not run beside the measurement.
// Wall-clock time: the spooler's work counts; the counters give the CPU time of this
// process per card (the application's share: layout, pictures, engine, driver, spooler
// client) and the split benchmarks below the parts of it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/base/wide-string.h"
#include "platform/registry/registry.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"
#include "render/settings-load.h"
#include "render/tests/driver-package-install.h"
#include "tools/cardprint/card-print.h"

namespace {

using orvena::spooler::testing::add_printer;
using orvena::spooler::testing::Daemon;
using orvena::spooler::testing::DaemonOptions;
using orvena::spooler::testing::HeldPort;

constexpr const char16_t* kQueue = u"Orvena";

// The spooler, the queue (double-sided, magnetic encoding on) and the driver kept loaded.
struct Bench {
  Daemon daemon{DaemonOptions{{}, {}, render_test::install_orvena_driver}};
  HeldPort held{daemon.path("port-TEST2.hold")};
  void* driver = nullptr;

  Bench() {
    HANDLE h = add_printer(kQueue, u"TEST2", render_test::kOrvenaTestDriver);
    if (!h) throw std::runtime_error("AddPrinterW failed");
    orvena::render::ORVENADATA s{};
    wide_copy(s.PrinterName, MAX_PATH, kQueue);
    orvena::render::Load_Default(&s);
    s.Flags |= orvena::render::kFlagDoubleSided | orvena::render::kFlagMagnetic | orvena::render::kFlagMagneticEnable;
    SetPrinterDataW(h, u"OrvenaData", REG_BINARY, reinterpret_cast<const BYTE*>(&s), sizeof s);
    ClosePrinter(h);
    driver = dlopen(ORVENA_DRIVER_PACKAGE "/liborvenadrv.so", RTLD_NOW | RTLD_LOCAL);
  }
  ~Bench() {
    if (driver) dlclose(driver);
  }
};

// CPU time of this process (all its threads), in milliseconds.
double process_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void BM_DoubleSidedCardToSpooledJob(benchmark::State& state) {
  static Bench bench;  // one spooler for the whole run
  const std::string layout_file = CARDPRINT_SAMPLES "/employee-badge.json";
  const double cpu_start = process_ms();
  for (auto _ : state) {
    orvena::cardprint::CardLayout layout;
    orvena::cardprint::LayoutPictures pictures;
    std::string error;
    if (!orvena::cardprint::load_layout(layout_file, layout, error) ||
        !orvena::cardprint::load_layout_pictures(layout, pictures, error) ||
        orvena::cardprint::print_layout(layout, pictures, orvena::cardprint::PrintRequest{"Orvena", "bench", 1},
                                        error) == 0) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
  state.counters["process_cpu_ms"] = (process_ms() - cpu_start) / double(state.iterations());
  state.SetLabel("target <= 40 ms per card");
}
BENCHMARK(BM_DoubleSidedCardToSpooledJob)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The reading part alone (layout and pictures decoded), to split the figure above.
void BM_LayoutFileRead(benchmark::State& state) {
  const std::string layout_file = CARDPRINT_SAMPLES "/employee-badge.json";
  for (auto _ : state) {
    orvena::cardprint::CardLayout layout;
    orvena::cardprint::LayoutPictures pictures;
    std::string error;
    if (!orvena::cardprint::load_layout(layout_file, layout, error) ||
        !orvena::cardprint::load_layout_pictures(layout, pictures, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
  }
}
BENCHMARK(BM_LayoutFileRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides drawn by the engine on plain card bitmaps, with no driver and no spooler:
// the drawing's part of the figure above (the layout read once).
void BM_DoubleSidedCardDrawnWithoutDriver(benchmark::State& state) {
  orvena::cardprint::CardLayout layout;
  orvena::cardprint::LayoutPictures pictures;
  std::string error;
  if (!orvena::cardprint::load_layout(CARDPRINT_SAMPLES "/employee-badge.json", layout, error) ||
      !orvena::cardprint::load_layout_pictures(layout, pictures, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    for (std::size_t side = 0; side < layout.sides.size(); ++side) {
      orvena::cardprint::SideRaster raster;
      if (!orvena::cardprint::render_side(layout, pictures, side, raster, error)) {
        state.SkipWithError(error.c_str());
        return;
      }
      benchmark::DoNotOptimize(raster.bits.data());
    }
  }
}
BENCHMARK(BM_DoubleSidedCardDrawnWithoutDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
