// orvenamgr's start-up and memory, as a desktop user meets them: on a private Xvfb with
// trayer, the real spooler, monitor and virtual printer, the time from exec to the tray
// icon being shown, and the resident memory once the main window is open on Status.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "langmon/tests/langmon-rig.h"
#include "platform/base/tests/desktop-session.h"
#include "platform/base/tests/test-process.h"

namespace {

using orvena::testing::find_window;
using orvena::testing::wait_until;

// The process's resident memory in KiB (VmRSS), 0 when unknown.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_StartToTrayIconAndWindowMemory(benchmark::State& state) {
  langmon_test::Rig rig;
  unsetenv("QT_QPA_PLATFORM");
  orvena::testing::DesktopSession desktop(rig.root());
  desktop.start_tray_host();
  long rss = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pid_t manager = orvena::testing::spawn_program({ORVENAMGR_PATH});
    std::string icon;
    if (!wait_until(
            [&] {
              return !(icon = find_window({"--pid", std::to_string(manager)})).empty();
            },
            std::chrono::seconds(30), std::chrono::milliseconds(2))) {
      state.SkipWithError("the tray icon did not show within 30 s");
      orvena::testing::stop_program(manager);
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    orvena::testing::xdotool({"mousemove", "--window", icon, "8", "8", "click", "--repeat", "2", "--delay", "80", "1"});
    if (!wait_until([] { return !find_window({"--name", "^Orvena Printer Manager"}).empty(); })) {
      state.SkipWithError("the main window did not open");
      orvena::testing::stop_program(manager);
      break;
    }
    rss = resident_kib(manager);
    orvena::testing::stop_program(manager);
  }
  state.counters["rss_after_window_KiB"] = static_cast<double>(rss);
}
BENCHMARK(BM_StartToTrayIconAndWindowMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
