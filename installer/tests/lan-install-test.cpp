// The LAN installation end to end: the scan finds vprinter (answering node status as
// K42X0012345) on the test's LAN, the installation imports the kpx port with
// orvena-regedit, restarts the real spooler through service control, adds the queue
// "K42X ETH" as the default printer, and a card job prints on the printer over kpx.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/install.h"
#include "installer/network-search.h"
#include "netport/tests/kpx-lab.h"
#include "platform/net/tests/private-network.h"
#include "platform/spooler/tests/spooler-fixture.h"
#include "platform/spooler/winspool.h"
#include "platform/spooler/winsvc.h"
#include "trace/trace.h"

namespace {

using namespace std::chrono_literals;
using namespace orvena::kpx::testing;
using orvena::net::testing::private_network_failure;
using orvena::net::testing::run_ip;

// The comma expression runs the registration during static initialisation, before any test starts;
// the int itself is never read.
const int kEnvironment = (orvena::net::testing::register_private_network_environment(), 0);

// Keeps a copy of each found printer. The lock lets notify run on a thread other than the one that
// reads items.
struct Found : kastelin::IObserving {
  void notify(int code, void* data) override {
    std::lock_guard hold(lock);
    // Every other code, the end of the search among them, is ignored.
    if (code == kastelin::kNotifyPrinterFound) items.push_back(*static_cast<kastelin::PrinterItem*>(data));
  }
  std::mutex lock;
  std::vector<kastelin::PrinterItem> items;
};

std::vector<std::u16string> port_names() {
  DWORD needed = 0, count = 0;
  // The first call only asks for the size in needed. The buffer is at least one byte, so data()
  // points somewhere even when needed is 0, and a failing second call gives an empty list.
  EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed ? needed : 1);
  std::vector<std::u16string> names;
  if (!EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &count)) return names;
  // The buffer starts with count PORT_INFO_1W records, each of whose pName names one port.
  for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<PORT_INFO_1W*>(buffer.data())[i].pName);
  return names;
}

std::u16string default_printer() {
  WCHAR name[256] = {};
  DWORD chars = 256;
  return GetDefaultPrinterW(name, &chars) ? std::u16string(name) : std::u16string();
}

class LanInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!private_network_failure().empty())
      GTEST_SKIP() << "needs a private network namespace, which this machine refused: " << private_network_failure();
    if (std::string failure = build_lan(); !failure.empty()) GTEST_SKIP() << "cannot build the test LAN: " << failure;
    ASSERT_EQ(run_ip({"route", "add", "default", "via", "10.77.0.254"}), "");
    ASSERT_EQ(add_lan_address("10.77.0.21"), "");
    std::error_code error;
    // Marks this namespace as made for the scan. Without the mark the scan refuses to run.
    setenv("ORVENA_SCAN_NETNS", std::filesystem::read_symlink("/proc/self/ns/net", error).c_str(), 1);
    root_ = std::make_unique<PrivateRoot>();
    root_->write_hosts("10.77.0.21 K42X0012345\n");
    setenv("ORVENA_BIN_DIR", std::filesystem::path(KPX_REGEDIT).parent_path().c_str(), 1);
    const std::string manifest = root_->path() + "/drivers.manifest";
    // The driver K42X is tied to the language monitor OrvenaLang, and both monitors load libraries
    // given by build-time paths.
    std::ofstream(manifest) << "[driver K42X]\nrenderer = liborvenadrv.so\ndata-file = orvena.gpc\n"
                               "language-monitor = OrvenaLang\n"
                               "[monitor OrvenaLang]\nlibrary = " KPX_LANGMON_LIBRARY
                               "\n"
                               "[monitor Orvena TcpMon]\nlibrary = " KPX_LIBRARY "\n";
    spoold_ = orvena::testing::spawn_program({KPX_SPOOLD, "--drivers", manifest});
    ASSERT_TRUE(wait_until(orvena::spooler::testing::spooler_answers, 20s)) << "orvena-spoold did not answer";
    // The installer reads its port template from the folder it runs in.
    old_folder_ = std::filesystem::current_path();
    std::filesystem::copy_file(KASTELIN_PORT_TEMPLATE, root_->path() + "/kpx_port.reg");
    // Entered after the template is copied, so the installation reads kpx_port.reg and writes
    // kpx.reg in the private root, where the test reads kpx.reg later.
    std::filesystem::current_path(root_->path());
    // The trace name matches the one trace_ collects, so the installer's trace lines can be
    // printed on failure.
    dbg_init("Orvena Installer", 1);
  }
  void TearDown() override {
    if (HasFailure() && root_)
      std::printf("--- spooler log ---\n%s\n", read_file(root_->path() + "/log/spoold.log").c_str());
    if (HasFailure()) std::printf("--- installer trace ---\n%s\n", trace_.text().c_str());
    printer_.reset();
    // The spooler the installation restarted is no child of this test: stopped through service control.
    if (root_) kastelin::ChangeServiceStatus(SERVICE_CONTROL_STOP);
    orvena::testing::stop_program(spoold_);
    // The old folder is made current again before the root and its folder are removed.
    if (!old_folder_.empty()) std::filesystem::current_path(old_folder_);
    root_.reset();
    // The LAN goes last, after the printer and the spoolers that used it are gone.
    remove_lan();
  }

  std::unique_ptr<PrivateRoot> root_;
  std::unique_ptr<VirtualPrinter> printer_;
  pid_t spoold_ = -1;
  std::filesystem::path old_folder_;
  TraceText trace_{"Orvena Installer"};
};

// The scan feeds the installation: the name K42X0012345 splits into the model K42X and the
// seven-character serial 0012345 passed below.
TEST_F(LanInstall, TheFoundPrinterGetsItsPortAndDefaultQueueAndPrintsACard) {
  printer_ = std::make_unique<VirtualPrinter>(*root_, "10.77.0.21", "printer",
                                              std::vector<std::string>{"--netbios", "K42X0012345"});
  Found found;
  kastelin::NetworkSearchThread worker;
  worker.add_observer(&found);
  ASSERT_TRUE(worker.start());
  // wait returns after the worker ends, so items is read without the lock.
  worker.wait();
  // Checked before the count, so a refusal shows its own text rather than a bare count of 0.
  ASSERT_TRUE(worker.refusal().empty()) << worker.refusal();
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].address, "10.77.0.21");
  ASSERT_EQ(found.items[0].name, "K42X0012345");

  // 1 means installed. The port is named KPX_ followed by the serial, and the queue is the model
  // followed by " ETH".
  ASSERT_EQ(kastelin::install_lan_printer(u"0012345", u"K42X"), 1);
  // No placeholder may be left in the file that was imported.
  EXPECT_EQ(read_file("kpx.reg").find("KPX_%SERIAL%"), std::string::npos);
  const auto ports = port_names();
  EXPECT_NE(std::find(ports.begin(), ports.end(), u"KPX_0012345"), ports.end());
  EXPECT_EQ(default_printer(), u"K42X ETH");

  DWORD job = print_raw(u"K42X ETH", sample_card_job(*root_));
  ASSERT_NE(job, 0u);
  // The job leaving the queue only shows that the spooler sent it. ENDJOB in the printer's log
  // shows that it arrived and ended.
  ASSERT_TRUE(wait_until([&] { return job_gone(u"K42X ETH", job); }, 60s)) << "the job did not finish";
  ASSERT_TRUE(wait_until([&] { return printer_->log().find("\"ENDJOB\"") != std::string::npos; }, 10s))
      << printer_->log();
}

}  // namespace
