// One card side through the YMCKO panel passes: sharpening, black extraction with bit
// coding, the Y, M and C values with colour coding, and the framing of the used panels
// into a memory stream, on a procedural photograph. Reports the time per side and the
// split per stage as CPU time of the benchmark thread, so that a busy machine does not
// inflate the figure. Target: the whole side (side_ms, the reported time) at most 4 ms.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/panel-compose.h"
#include "render/panel-framing.h"
#include "render/raster-sharpen.h"

namespace {

constexpr int kW = 1004;
constexpr int kH = 640;

// Smooth shading, texture, sensor-like noise and a few pure black text bars: few long
// runs, as in a photograph with a name printed over it.
std::vector<BYTE> photograph() {
  std::vector<BYTE> raster(3 * size_t(kW) * kH);
  unsigned noise = 12345;
  for (int r = 0; r < kH; ++r)
    for (int x = 0; x < kW; ++x) {
      BYTE* p = raster.data() + 3 * (size_t(r) * kW + x);
      const bool text = r > 40 && r < 90 && x > 60 && x < 700 && (x / 9) % 3 != 0;
      const double face = std::exp(-((x - 600.0) * (x - 600.0) + (r - 330.0) * (r - 330.0)) / 40000.0);
      for (int c = 0; c < 3; ++c) {
        noise = noise * 1103515245u + 12345u;
        const double v =
            70 + 120 * face + 40 * std::sin(x * 0.02 + c) * std::cos(r * 0.015) + double((noise >> 16) % 9) - 4;
        p[c] = text ? 0 : BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  return raster;
}

// The job stream in memory, kept from one side to the next like the spooler's buffer.
struct MemoryStream {
  std::vector<BYTE> bytes;
  static BOOL write(void* context, const BYTE* data, DWORD size) {
    auto& out = static_cast<MemoryStream*>(context)->bytes;
    out.insert(out.end(), data, data + size);
    return TRUE;
  }
};

// Downloads and prints every used panel, as the page composition does.
bool frame_side(const orvena::render::PanelWriter& out, const orvena::render::ColourPanels& colour,
                const orvena::render::BitPanel& k) {
  for (int panel = 0; panel < 3; ++panel) {
    if (colour.used[panel] &&
        !(orvena::render::download_panel(out, 0, panel, orvena::render::PanelKind::colour, colour.payload[panel]) &&
          orvena::render::print_panel(out, 0, panel)))
      return false;
  }
  return !k.used || (orvena::render::download_panel(out, 0, 0, orvena::render::PanelKind::bit, k.payload) &&
                     orvena::render::print_panel(out, 0, orvena::render::kPrintK));
}

// CPU time of this thread: the cost on one core, whatever else the machine runs.
double thread_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void BM_CodeOneSide(benchmark::State& state) {
  const std::vector<BYTE> original = photograph();
  std::vector<BYTE> raster(original.size());
  orvena::render::ColourPanels colour;
  orvena::render::BitPanel k;
  if (!colour.allocate() || !k.allocate()) {
    state.SkipWithError("allocation failed");
    return;
  }
  const orvena::render::ScanOrder landscape;
  MemoryStream stream;
  stream.bytes.reserve(4 * (orvena::render::kColourPayloadCapacity + 64));
  const orvena::render::PanelWriter writer{&MemoryStream::write, &stream};
  double sharpen_ms = 0, k_ms = 0, ymc_ms = 0, frame_ms = 0;
  for (auto _ : state) {
    std::memcpy(raster.data(), original.data(), raster.size());
    const double t0 = thread_ms();
    orvena::render::sharpen_raster(raster.data(), kW, kH, 4);
    const double t1 = thread_ms();
    orvena::render::code_black_pixels(raster.data(), kW, kH, landscape, nullptr, 10, true, k);
    const double t2 = thread_ms();
    orvena::render::code_colour_panels(raster.data(), kW, kH, landscape, nullptr, 5, colour);
    const double t3 = thread_ms();
    stream.bytes.clear();
    if (!frame_side(writer, colour, k)) {
      state.SkipWithError("framing failed");
      return;
    }
    const double t4 = thread_ms();
    const double s = t1 - t0, kk = t2 - t1, c = t3 - t2, f = t4 - t3;
    benchmark::DoNotOptimize(stream.bytes.data());
    sharpen_ms += s;
    k_ms += kk;
    ymc_ms += c;
    frame_ms += f;
    state.SetIterationTime((s + kk + c + f) / 1000.0);
  }
  const double n = double(state.iterations());
  state.counters["coding_ms"] = (k_ms + ymc_ms + frame_ms) / n;
  state.counters["target_ms"] = 4;
  state.counters["side_ms"] = (sharpen_ms + k_ms + ymc_ms + frame_ms) / n;
  state.counters["sharpen_ms"] = sharpen_ms / n;
  state.counters["k_extract_code_ms"] = k_ms / n;
  state.counters["ymc_values_code_ms"] = ymc_ms / n;
  state.counters["framing_ms"] = frame_ms / n;
  state.counters["payload_KiB"] =
      double(colour.payload[0].count + colour.payload[1].count + colour.payload[2].count + k.payload.count) / 1024;
}

}  // namespace

BENCHMARK(BM_CodeOneSide)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
