// The time the network search takes over a /24, set against the floor its pacing
// gives: one query per address every kQueryPacingMs, then kSilenceSeconds of silence.
// The benchmark makes its own network namespace (a LAN 10.77.0.0/24 on a veth pair with
// a gateway route, one card printer answering node status there) and refuses to run
// without one: it never sends a query to the machine's own network.
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "installer/network-search.h"
#include "platform/base/tests/test-process.h"
#include "platform/net/tests/private-network.h"

namespace {

using namespace std::chrono_literals;
using orvena::net::testing::run_ip;

constexpr int kHosts = 254;  // 10.77.0.1 to 10.77.0.254

// Whether something answers on UDP 137 of the address.
bool udp_bound(const std::string& address) {
  in_addr a{};
  inet_pton(AF_INET, address.c_str(), &a);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X:0089", a.s_addr);
  std::ifstream in("/proc/net/udp");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(hex) != std::string::npos) return true;
  }
  return false;
}

struct Lan {
  std::string failure;
  pid_t printer = -1;

  Lan() {
    if (std::string why = orvena::net::testing::enter_private_network(); !why.empty()) {
      failure = "refused: the scan runs only in a private network namespace, which this machine did not give: " + why;
      return;
    }
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"},
                                               {"link", "set", "lan1", "up"},
                                               {"addr", "add", "10.77.0.1/24", "dev", "lan0"},
                                               {"addr", "add", "10.77.0.21/24", "dev", "lan0"},
                                               {"link", "set", "lan0", "up"},
                                               {"route", "add", "default", "via", "10.77.0.254"}}) {
      if (std::string why = run_ip(args); !why.empty()) {
        failure = "cannot build the benchmark's LAN: " + why;
        return;
      }
    }
    std::error_code error;
    setenv("ORVENA_SCAN_NETNS", std::filesystem::read_symlink("/proc/self/ns/net", error).c_str(), 1);
    printer = orvena::testing::spawn_program({VPRINTER_PATH, "--tcp", "10.77.0.21:9100", "--netbios", "K42X0012345"});
    if (!orvena::testing::wait_until([] { return udp_bound("10.77.0.21"); }, 20s))
      failure = "vprinter did not answer on UDP 137 of 10.77.0.21";
  }
  ~Lan() { orvena::testing::stop_program(printer); }
};

struct Counter : kastelin::IObserving {
  void notify(int code, void*) override { found += code == kastelin::kNotifyPrinterFound; }
  int found = 0;
};

void BM_NetworkSearchOfA24(benchmark::State& state) {
  static Lan lan;
  if (!lan.failure.empty()) {
    state.SkipWithError(lan.failure.c_str());
    return;
  }
  const double floor_s = kHosts * kastelin::kQueryPacingMs / 1000.0 + kastelin::kSilenceSeconds;
  double total_s = 0;
  for (auto _ : state) {
    Counter counter;
    kastelin::NetworkSearchThread worker;
    worker.add_observer(&counter);
    const auto started = std::chrono::steady_clock::now();
    if (!worker.start()) {
      state.SkipWithError("the search thread did not start");
      return;
    }
    worker.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    worker.remove_observer(&counter);
    if (!worker.refusal().empty() || counter.found != 1) {
      state.SkipWithError(("the scan did not find the one printer: " + worker.refusal()).c_str());
      return;
    }
    state.SetIterationTime(seconds);
    total_s += seconds;
  }
  const double scan_s = total_s / static_cast<double>(state.iterations());
  state.counters["scan_s"] = scan_s;
  state.counters["floor_s"] = floor_s;
  state.counters["ratio"] = scan_s / floor_s;
  // The time per address, the silence at the end left aside: the pacing alone gives kQueryPacingMs.
  state.counters["ms_per_query"] = (scan_s - kastelin::kSilenceSeconds) * 1000.0 / kHosts;
}

}  // namespace

BENCHMARK(BM_NetworkSearchOfA24)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);
