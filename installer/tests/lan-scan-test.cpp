// The network search end to end in the test's own network namespace: a LAN on a
// veth interface with a gateway, vprinter answering node status queries as a card
// printer, and Samba's nmbd (when installed) as a peer nobody here wrote.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/network-search.h"
#include "platform/base/tests/test-process.h"
#include "platform/net/tests/private-network.h"

namespace {

using namespace std::chrono_literals;
using orvena::net::testing::private_network_failure;
using orvena::net::testing::run_ip;
using orvena::testing::spawn_program;
using orvena::testing::stop_program;
using orvena::testing::wait_until;

// Registered at static initialisation, before any test runs.
const int kEnvironment = (orvena::net::testing::register_private_network_environment(), 0);

// Notified with each found printer and once at the end. The lock lets notify run on a thread other
// than the test's.
struct Collector : kastelin::IObserving {
  void notify(int code, void* data) override {
    std::lock_guard hold(lock);
    if (code == kastelin::kNotifyPrinterFound) found.push_back(*static_cast<kastelin::PrinterItem*>(data));
    if (code == kastelin::kNotifyFinished) finished = true;
  }
  std::mutex lock;
  std::vector<kastelin::PrinterItem> found;
  bool finished = false;
};

// Whether something answers on UDP 137 of the address (nmbd takes a moment to bind).
bool udp_bound(const std::string& address) {
  std::ifstream in("/proc/net/udp");
  char hex[16];
  in_addr a{};
  inet_pton(AF_INET, address.c_str(), &a);
  std::snprintf(hex, sizeof hex, "%08X:0089", a.s_addr);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(hex) != std::string::npos) return true;
  }
  return false;
}

class LanScan : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!private_network_failure().empty())
      GTEST_SKIP() << "needs a private network namespace, which this machine refused: " << private_network_failure();
    // A lan0 still present would make the add below fail. The result is not checked, since there
    // is usually nothing to delete.
    run_ip({"link", "del", "lan0"});
    for (auto args :
         std::vector<std::vector<std::string>>{{"link", "add", "lan0", "type", "veth", "peer", "name", "lan1"},
                                               {"link", "set", "lan1", "up"},
                                               {"addr", "add", "10.77.0.1/24", "dev", "lan0"},
                                               {"addr", "add", "10.77.0.21/24", "dev", "lan0"},
                                               {"addr", "add", "10.77.0.31/24", "dev", "lan0"},
                                               {"link", "set", "lan0", "up"},
                                               {"route", "add", "default", "via", "10.77.0.254"}}) {
      ASSERT_EQ(run_ip(args), "");
    }
    // This namespace is the test's own: the scan may run in it.
    std::error_code error;
    // Without this mark the worker refuses to scan, as the first test checks.
    setenv("ORVENA_SCAN_NETNS", std::filesystem::read_symlink("/proc/self/ns/net", error).c_str(), 1);
    // Holds nmbd's configuration, state and log, and is removed in TearDown.
    char name[] = "/tmp/kastelin-lan-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override {
    stop_program(vprinter_);
    stop_program(nmbd_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  // nmbd with the NetBIOS name of a card printer, bound to 10.77.0.31 only.
  bool start_nmbd() {
    // Without nmbd, the test goes on with vprinter alone and expects nmbd's name not to be found.
    if (access("/usr/sbin/nmbd", X_OK) != 0) return false;
    const std::string conf = folder_ + "/smb.conf";
    std::ofstream(conf) << "[global]\n netbios name = QIRA7654321\n workgroup = CARDS\n interfaces = 10.77.0.31/24\n"
                           " bind interfaces only = yes\n lock directory = "
                        << folder_ << "\n state directory = " << folder_ << "\n cache directory = " << folder_
                        << "\n pid directory = " << folder_ << "\n private dir = " << folder_
                        << "\n ncalrpc dir = " << folder_ << "\n log file = " << folder_ << "/nmbd.log\n";
    nmbd_ = spawn_program({"/usr/sbin/nmbd", "--foreground", "--no-process-group", "--debug-stdout", "-s", conf});
    // nmbd counts as ready only once UDP 137 is bound on its address, which may take up to the 20
    // s allowed.
    return wait_until([] { return udp_bound("10.77.0.31"); }, 20s);
  }

  std::string folder_;
  pid_t vprinter_ = -1;
  pid_t nmbd_ = -1;
};

// Without the mark, the worker still starts and finishes: it reports a refusal, finds nothing, and
// still sends the end notice.
TEST_F(LanScan, AnUnmarkedNamespaceIsNeverScanned) {
  unsetenv("ORVENA_SCAN_NETNS");
  Collector collector;
  kastelin::NetworkSearchThread worker;
  worker.add_observer(&collector);
  ASSERT_TRUE(worker.start());
  worker.wait();
  EXPECT_NE(worker.refusal().find("not marked as made for the scan"), std::string::npos) << worker.refusal();
  EXPECT_TRUE(collector.found.empty());
  EXPECT_TRUE(collector.finished);
}

TEST_F(LanScan, PrintersOfTheSubnetAreFoundByTheirNodeStatus) {
  // vprinter takes jobs on TCP 9100 and answers node status queries under the NetBIOS name
  // K42X0012345.
  vprinter_ = spawn_program({VPRINTER_PATH, "--tcp", "10.77.0.21:9100", "--netbios", "K42X0012345"});
  ASSERT_TRUE(wait_until([] { return udp_bound("10.77.0.21"); }, 20s)) << "vprinter did not bind UDP 137";
  const bool with_nmbd = start_nmbd();
  if (!with_nmbd) std::printf("[  NOTE    ] nmbd not available: the scan is checked with vprinter only\n");
  Collector collector;
  kastelin::NetworkSearchThread worker;
  worker.add_observer(&collector);
  // Timed from start to the end of wait, so the figure includes the silence the scan waits through
  // before it ends.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(worker.start());
  worker.wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "[  FIGURE  ] scan of 10.77.0.0/24: %.2f s (query pacing floor 2.54 s, end of scan after 3 s of "
      "silence)\n",
      seconds);
  EXPECT_TRUE(worker.refusal().empty()) << worker.refusal();
  EXPECT_TRUE(collector.finished);
  bool saw_vprinter = false, saw_nmbd = false;
  for (const auto& item : collector.found) {
    // vprinter is matched on its address, name and MAC together.
    if (item.address == "10.77.0.21" && item.name == "K42X0012345" && item.mac == "02:00:0a:4d:00:15")
      saw_vprinter = true;
    if (item.address == "10.77.0.31" && item.name == "QIRA7654321") saw_nmbd = true;
  }
  EXPECT_TRUE(saw_vprinter);
  EXPECT_EQ(saw_nmbd, with_nmbd);
  // Each address is listed once. All addresses of this LAN sit on one host, so nmbd's
  // wildcard socket also answers for the host's own 10.77.0.1.
  std::set<std::string> addresses;
  // insert returns false in .second when the address is already in the set, so a repeated address
  // fails at that item.
  for (const auto& item : collector.found) EXPECT_TRUE(addresses.insert(item.address).second) << item.address;
  EXPECT_EQ(collector.found.size(), with_nmbd ? 3u : 1u);
}

}  // namespace
