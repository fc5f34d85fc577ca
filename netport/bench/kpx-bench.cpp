// End-to-end figures of a LAN card queue: a 3-card YMCKO job (the sample card, three
// copies) through orvena-spoold, OrvenaLang and kpx over loopback TCP 9100 to
// vprinter, in a private network namespace. Reports the wall time per card and the
// CPU time per card of the queue's port thread (where both monitors run) and of the
// whole spooler process (which also answers the benchmark's job polls, every 10 ms).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "netport/tests/kpx-lab.h"
#include "platform/net/icmp.h"
#include "platform/net/tests/private-network.h"

namespace {

using namespace std::chrono_literals;
using namespace orvena::kpx::testing;

constexpr int kCards = 3;

// CPU ticks (user + system) of one /proc stat file.
long long cpu_ticks(const std::string& stat_path) {
  std::string text = read_file(stat_path);
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

std::map<std::string, long long> thread_ticks(pid_t pid) {
  std::map<std::string, long long> ticks;
  std::string folder = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      ticks[entry->d_name] = cpu_ticks(folder + "/" + entry->d_name + "/stat");
    }
    closedir(dir);
  }
  return ticks;
}

struct Bench {
  std::unique_ptr<PrivateRoot> root;
  std::unique_ptr<Daemon> daemon;
  std::unique_ptr<VirtualPrinter> printer;
  std::string job;
  std::string failure;

  Bench() {
    failure = orvena::net::testing::enter_private_network();
    if (!failure.empty()) {
      failure = "needs a private network namespace: " + failure;
      return;
    }
    SOCKET probe = orvena::net::open_icmp_socket();
    if (probe == INVALID_SOCKET) {
      failure = "raw ICMP sockets need root or CAP_NET_RAW";
      return;
    }
    closesocket(probe);
    root = std::make_unique<PrivateRoot>();
    import_ports(*root, {"KPX_1234567"});
    root->write_hosts("127.0.0.1 SOLVANTA1234567\n");
    daemon = std::make_unique<Daemon>(*root);
    printer = std::make_unique<VirtualPrinter>(*root, "127.0.0.1", "bench-printer");
    add_queue(u"LAN Bench", u"KPX_1234567", u"Solvanta");
    job = sample_card_job(*root);
  }
};

void BM_ThreeCardJobOverLoopbackTcp(benchmark::State& state) {
  static Bench bench;
  if (!bench.failure.empty()) {
    state.SkipWithError(bench.failure.c_str());
    return;
  }
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  double wall_ms = 0, port_thread_ms = 0, spooler_ms = 0;
  for (auto _ : state) {
    auto threads_before = thread_ticks(bench.daemon->pid());
    long long process_before = cpu_ticks("/proc/" + std::to_string(bench.daemon->pid()) + "/stat");
    auto start = std::chrono::steady_clock::now();
    DWORD id = print_raw(u"LAN Bench", bench.job, kCards);
    if (!id || !wait_until([&] { return job_gone(u"LAN Bench", id); }, 120s, 10ms)) {
      state.SkipWithError("the job did not finish within 120 s");
      return;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    wall_ms += seconds * 1000.0;
    // The busiest thread of the job is the queue's port thread.
    long long busiest = 0;
    for (const auto& [tid, ticks] : thread_ticks(bench.daemon->pid()))
      busiest = std::max(busiest, ticks - (threads_before.count(tid) ? threads_before[tid] : 0));
    port_thread_ms += static_cast<double>(busiest) * tick_ms;
    spooler_ms += static_cast<double>(cpu_ticks("/proc/" + std::to_string(bench.daemon->pid()) + "/stat") -
                                      process_before) *
                  tick_ms;
  }
  const double cards = static_cast<double>(state.iterations()) * kCards;
  state.counters["wall_ms_per_card"] = wall_ms / cards;
  state.counters["port_thread_cpu_ms_per_card"] = port_thread_ms / cards;
  state.counters["spooler_cpu_ms_per_card"] = spooler_ms / cards;
  state.SetItemsProcessed(state.iterations() * kCards);
}

}  // namespace

BENCHMARK(BM_ThreeCardJobOverLoopbackTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
