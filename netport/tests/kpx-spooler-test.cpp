// kpx end to end: the real orvena-spoold loads libkpx.so and prints over TCP 9100 to
// vprinter on a LAN of the test's own network namespace; printers appear, move and
// vanish by adding and removing their addresses, and the queues follow.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "netport/tests/kpx-lab.h"
#include "platform/net/icmp.h"
#include "platform/net/tests/private-network.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace std::chrono_literals;
using namespace orvena::kpx::testing;
using orvena::net::testing::private_network_failure;

// The comma expression runs the private network registration during static initialisation, before
// any test starts; the int only carries that call.
const int kEnvironment = (orvena::net::testing::register_private_network_environment(), 0);

// A poller pass comes every 5 s and a lookup of a silent printer takes a few more.
constexpr auto kPresenceWait = 40s;
// Queue status expected while the printer cannot be reached; on-line is checked as status 0,
// meaning no status flags.
constexpr DWORD kOffline = PRINTER_STATUS_OFFLINE;

// Counts non-overlapping matches because each search restarts after the end of the previous match:
// "ENDJOBENDJOB" holds "ENDJOB" twice, and "aaaa" holds "aa" twice, not three times.
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class KpxSpooler : public ::testing::Test {
 protected:
  // Each missing requirement skips the test rather than failing it: namespace, LAN, then raw ICMP
  // permission. The hosts file maps both model names to addresses that are not yet on the LAN, so
  // names resolve but nothing answers until a test adds the address. The Daemon is built last,
  // once the ports and hosts are in place.
  void SetUp() override {
    if (!private_network_failure().empty())
      GTEST_SKIP() << "needs a private network namespace, which this machine refused: " << private_network_failure();
    if (std::string failure = build_lan(); !failure.empty()) GTEST_SKIP() << "cannot build the test LAN: " << failure;
    // The socket is opened only to prove permission and is closed at once.
    SOCKET probe = orvena::net::open_icmp_socket();
    if (probe == INVALID_SOCKET) GTEST_SKIP() << "raw ICMP sockets need root or CAP_NET_RAW";
    closesocket(probe);
    root_ = std::make_unique<PrivateRoot>();
    import_ports(*root_, {"KPX_1234567", "KPX_7654321"});
    root_->write_hosts("10.77.0.21 SOLVANTA1234567\n10.77.0.31 QIRA7654321\n");
    daemon_ = std::make_unique<Daemon>(*root_);
  }
  // Runs after a skipped SetUp too, so daemon_ may be null. Printers go before the daemon and the
  // daemon before the root, because both were built from *root_.
  void TearDown() override {
    if (HasFailure() && daemon_) std::printf("--- spooler log ---\n%s\n--- KPX trace ---\n%s\n", daemon_->log().c_str(),
                                            trace_.text().c_str());
    printers_.clear();
    daemon_.reset();
    root_.reset();
    remove_lan();
  }
  // Printers are held through unique_ptr so the returned reference stays valid when later pushes
  // reallocate the vector.
  VirtualPrinter& start_printer(const std::string& address, const std::string& name,
                                const std::vector<std::string>& options = {}) {
    printers_.push_back(std::make_unique<VirtualPrinter>(*root_, address, name, options));
    return *printers_.back();
  }
  // Polls the queue until it reports the given status, or gives up after kPresenceWait.
  bool status_becomes(const std::u16string& queue, DWORD status) {
    return wait_until([&] { return queue_status(queue) == status; }, kPresenceWait);
  }

  std::unique_ptr<PrivateRoot> root_;
  std::unique_ptr<Daemon> daemon_;
  std::vector<std::unique_ptr<VirtualPrinter>> printers_;
  // Accumulates the KPX trace for the whole test, so earlier lines stay searchable and countable.
  TraceText trace_;
};

TEST_F(KpxSpooler, TheSpoolerOffersThePortsAndAJobTravelsOverTcp) {
  DWORD needed = 0, count = 0;
  // The first call passes no buffer and only reports the byte size needed; the second call fills a
  // buffer of that size.
  EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> ports(needed);
  ASSERT_TRUE(EnumPortsW(nullptr, 1, ports.data(), needed, &needed, &count));
  std::vector<std::u16string> names;
  for (DWORD i = 0; i < count; ++i) names.push_back(reinterpret_cast<PORT_INFO_1W*>(ports.data())[i].pName);
  EXPECT_NE(std::find(names.begin(), names.end(), u"KPX_1234567"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), u"KPX_7654321"), names.end());
  // Both trace lines must appear before the LAN address exists, so loading and poller start do not
  // depend on a printer.
  ASSERT_TRUE(trace_.wait_for("<158015>InitializePrintMonitor2() OK: table size 176\n", 10s));
  ASSERT_TRUE(trace_.wait_for("<158015>PollerThread() started\n", 10s));

  ASSERT_EQ(add_lan_address("10.77.0.21"), "");
  VirtualPrinter& printer = start_printer("10.77.0.21", "printer-a");
  add_queue(u"LAN A", u"KPX_1234567", u"Raw Card");
  // The literal is split before "ENDJOB" because E is a hex digit: "\x1bE" would be read as a
  // single escape. The other escapes are followed by S and p, which are not hex digits.
  const std::string data = "\x1bSTJOB\r\x1bpSBc 0 5\r\x1b" "ENDJOB\r";
  DWORD job = print_raw(u"LAN A", data);
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"LAN A", job); }, 30s)) << "the job did not finish";
  ASSERT_TRUE(wait_until([&] { return printer.log().find("\"ENDJOB\"") != std::string::npos; }, 10s))
      << printer.log();
  EXPECT_NE(printer.log().find("\"STJOB\""), std::string::npos);

  const std::string& trace = trace_.text();
  EXPECT_NE(trace.find("<b>KPX_OpenPort(KPX_1234567)\n"), std::string::npos);
  EXPECT_NE(trace.find("<DD0099>Printer SOLVANTA1234567 switched ON\n"), std::string::npos);
  EXPECT_NE(trace.find("<b>KPX_StartDocPort(prt LAN A, job id " + std::to_string(job) + ", level 1)\n"),
            std::string::npos);
  // data.size() is 7 + 10 + 8 = 25, so the trace must report "25 bytes" for a single WritePort
  // call.
  EXPECT_NE(trace.find("<b>KPX_WritePort(KPX_1234567: " + std::to_string(data.size()) + " bytes)\n"),
            std::string::npos);
  EXPECT_NE(trace.find("<b>KPX_EndDocPort(KPX_1234567)\n"), std::string::npos);
  EXPECT_EQ(queue_status(u"LAN A"), 0u);
  // Counts connections to port 9100 after the job, so a socket kept after EndDocPort shows up
  // here.
  EXPECT_EQ(open_connections_to_9100(), 0) << "EndDocPort left the connection open";
}

TEST_F(KpxSpooler, APrinterOnAnotherLoopbackAddressIsReached) {
  // The printer listens on loopback in this namespace, not on the LAN: our own echo
  // requests then pass the poller's raw socket too, from 127.0.0.1.
  remove_lan();
  // Overwrites the hosts file so the model name resolves to a loopback address, which needs no LAN
  // address.
  root_->write_hosts("127.0.55.66 SOLVANTA1234567\n");
  VirtualPrinter& printer = start_printer("127.0.55.66", "printer-loopback");
  add_queue(u"Loopback", u"KPX_1234567", u"Raw Card");
  const std::string data = "\x1bSTJOB\r\x1b" "ENDJOB\r";
  DWORD job = print_raw(u"Loopback", data);
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"Loopback", job); }, 30s)) << "the job did not finish";
  ASSERT_TRUE(wait_until([&] { return printer.log().find("\"ENDJOB\"") != std::string::npos; }, 10s))
      << printer.log();
  // The answer must be credited to the printer's loopback address.
  EXPECT_NE(trace_.text().find("ping answer #2 from 127.0.55.66: TTL 64"), std::string::npos) << trace_.text();
  EXPECT_EQ(trace_.text().find(" from 127.0.0.1:"), std::string::npos) << "our own request taken as an answer";
}

TEST_F(KpxSpooler, APrinterNeverFoundKeepsTheQueueOffLineUntilItAppears) {
  add_queue(u"LAN B", u"KPX_7654321", u"Raw Card");
  const std::string data = "\x1bSTJOB\r\x1b" "ENDJOB\r";
  DWORD job = print_raw(u"LAN B", data);
  ASSERT_NE(job, 0u);
  // The port still reports success to the spooler even though the lookup found no address.
  ASSERT_TRUE(trace_.wait_for("<158015>IP address not found, return TRUE anyway\n", 30s));
  EXPECT_TRUE(status_becomes(u"LAN B", kOffline)) << "the queue did not go off line";
  // The name resolves (QIRA) but nobody answers: each try finds no printer and
  // leaves no connection behind; the job waits.
  ASSERT_TRUE(wait_until([&] { return daemon_->log().find("StartDocPort failed") != std::string::npos; }, 30s));
  EXPECT_EQ(open_connections_to_9100(), 0);
  EXPECT_FALSE(job_gone(u"LAN B", job));
  std::string trace = trace_.text();
  // npos is the largest value, so the check passes only if both pings were traced and SOLVANTA was
  // tried before QIRA.
  auto solvanta = trace.find("ping(SOLVANTA7654321)\n"), qira = trace.find("ping(QIRA7654321)\n");
  EXPECT_TRUE(solvanta < qira && qira != std::string::npos) << "the model prefixes are tried in order";

  // Switched on: the next try finds it, the queue comes on line and the job prints.
  ASSERT_EQ(add_lan_address("10.77.0.31"), "");
  VirtualPrinter& printer = start_printer("10.77.0.31", "printer-b");
  // Adding the address brings the printer up, and the poller's next pass finds it.
  ASSERT_TRUE(trace_.wait_for("<DD0099>Printer QIRA7654321 switched ON\n", kPresenceWait));
  EXPECT_TRUE(status_becomes(u"LAN B", 0)) << "the queue did not come on line";
  ASSERT_TRUE(wait_until([&] { return job_gone(u"LAN B", job); }, 30s)) << "the waiting job did not print";
  // The job ends when its bytes are sent; the printer reads them a moment later.
  EXPECT_TRUE(wait_until([&] { return printer.log().find("\"ENDJOB\"") != std::string::npos; }, 10s)) << printer.log();
}

TEST_F(KpxSpooler, TheQueueFollowsThePrinterSwitchedOnMovedAndSwitchedOff) {
  ASSERT_EQ(add_lan_address("10.77.0.21"), "");
  VirtualPrinter& first = start_printer("10.77.0.21", "printer-first");
  add_queue(u"LAN A", u"KPX_1234567", u"Raw Card");
  const std::string data = "\x1bSTJOB\r\x1b" "ENDJOB\r";
  DWORD job = print_raw(u"LAN A", data);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"LAN A", job); }, 30s)) << "the first job did not finish";
  ASSERT_TRUE(trace_.wait_for("<DD0099>Printer SOLVANTA1234567 switched ON\n", 10s));
  EXPECT_EQ(queue_status(u"LAN A"), 0u);

  // A new address from DHCP: the poller sees the move, the next job goes there.
  ASSERT_EQ(add_lan_address("10.77.0.22"), "");
  VirtualPrinter& moved = start_printer("10.77.0.22", "printer-moved");
  // The old address and its printer stay up, so only the hosts change can send later jobs to the
  // new address.
  root_->write_hosts("10.77.0.22 SOLVANTA1234567\n");
  ASSERT_TRUE(trace_.wait_for("<FF0000>Printer SOLVANTA1234567 changed its IP: 10.77.0.21->10.77.0.22\n",
                              kPresenceWait));
  EXPECT_EQ(queue_status(u"LAN A"), 0u);
  // Snapshot of jobs the old printer has received; an unchanged count afterwards proves the next
  // job went only to the new address.
  const int first_jobs = occurrences(first.log(), "\"ENDJOB\"");
  job = print_raw(u"LAN A", data);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"LAN A", job); }, 30s)) << "the job after the move did not finish";
  ASSERT_TRUE(wait_until([&] { return moved.log().find("\"ENDJOB\"") != std::string::npos; }, 10s))
      << "the job did not reach the new address";
  EXPECT_EQ(occurrences(first.log(), "\"ENDJOB\""), first_jobs);

  // Gone from the LAN: switched OFF under the remembered model name, queue off line.
  ASSERT_EQ(remove_lan_address("10.77.0.22"), "");
  ASSERT_TRUE(trace_.wait_for("<DD0099>Printer SOLVANTA switched OFF\n", kPresenceWait));
  EXPECT_TRUE(status_becomes(u"LAN A", kOffline)) << "the queue did not go off line";

  // Back again: switched ON, on line.
  ASSERT_EQ(add_lan_address("10.77.0.22"), "");
  // The trace keeps the first switch-on from the start of this test, so a count of 2 means a fresh
  // one. The IP-change line does not contain this text.
  ASSERT_TRUE(wait_until([&] { return occurrences(trace_.text(), "Printer SOLVANTA1234567 switched ON\n") == 2; },
                         kPresenceWait));
  EXPECT_TRUE(status_becomes(u"LAN A", 0)) << "the queue did not come back on line";
}

TEST_F(KpxSpooler, ACardLayoutPrintedThroughTheCardDriverReachesALanPrinter) {
  ASSERT_EQ(add_lan_address("10.77.0.21"), "");
  VirtualPrinter& printer = start_printer("10.77.0.21", "printer-layout");
  add_queue(u"LAN Card", u"KPX_1234567", u"Solvanta");
  // The layout is written inside the private root so it goes away with it.
  const std::string layout = root_->path() + "/card.json";
  std::ofstream(layout) << R"({"document": "lan card", "sides": [{"items": [
      {"rect": [0, 0, 1004, 200], "fill": "#2060C0"},
      {"text": "LAN", "x": 40, "y": 300, "font": "DejaVu Sans", "size": 20, "color": "#000000"}]}]})";
  // Runs the card print program on the queue with a 60 s timeout. Exit status 0 and "completed" in
  // the output are both required.
  const auto run = orvena::testing::run_program({KPX_CARDPRINT, "-P", "LAN Card", layout, "--timeout", "60"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("completed"), std::string::npos) << run.output;
  const std::string log = printer.log();
  // Each of the three panel markers must reach the printer at least once.
  for (const char* panel : {"\"bGc\"", "\"bGm\"", "\"Prp\""})
    EXPECT_GT(occurrences(log, panel), 0) << panel << " never reached the printer";
  EXPECT_TRUE(std::filesystem::exists(printer.out_dir() + "/card-0001-front.png")) << "no picture of the card";
}

TEST_F(KpxSpooler, ACardQueueWithTheLanguageMonitorPrintsOverTcpAndReportsASwitchOff) {
  ASSERT_EQ(add_lan_address("10.77.0.21"), "");
  VirtualPrinter& printer = start_printer("10.77.0.21", "printer-card");
  add_queue(u"LAN Card", u"KPX_1234567", u"Solvanta");
  // A second trace, read under the monitor's name, separate from the KPX trace.
  TraceText monitor("Orvena Monitor");
  const std::string card = sample_card_job(*root_);

  DWORD job = print_raw(u"LAN Card", card);
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"LAN Card", job); }, 60s)) << "the card job did not finish";
  std::string log = printer.log();
  // More than five reply events show the printer was asked for answers many times during one card.
  EXPECT_GT(occurrences(log, "\"event\":\"reply\""), 5) << "the monitor asks for an answer to every command";
  // Compares panels received with panels sent, counting "\x1bPrp " in the job bytes.
  EXPECT_EQ(occurrences(log, "\"Prp\""), occurrences(card, "\x1bPrp ")) << "every panel was printed";
  EXPECT_TRUE(monitor.wait_for("card printed without errors", 10s)) << monitor.text();
  EXPECT_NE(trace_.text().find("<b>KPX_ReadPort(KPX_1234567)\n"), std::string::npos);

  // Switched off in the middle of the next job: the monitor reports code 105.
  printer.control("delay 300");
  job = print_raw(u"LAN Card", card);
  ASSERT_NE(job, 0u);
  // Taken before the wait, so only panels of the second job raise the count.
  const int panels = occurrences(printer.log(), "\"Prp\"");
  ASSERT_TRUE(wait_until([&] { return occurrences(printer.log(), "\"Prp\"") > panels; }, 30s))
      << "the second job did not reach its first panel";
  printer.control("power off");
  EXPECT_TRUE(monitor.wait_for("error 105 at card 1: SWITCHED_OFF", 60s)) << monitor.text();
  // The job is kept for the printer's return; cancelled, it ends.
  ASSERT_TRUE(monitor.wait_for("printer switched off: job kept", 60s)) << monitor.text();
  EXPECT_FALSE(job_gone(u"LAN Card", job));
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"LAN Card", &h, nullptr));
  // Deletes the kept job through the spooler; on failure the last error code is printed.
  EXPECT_TRUE(SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE)) << GetLastError();
  ClosePrinter(h);
  ASSERT_TRUE(wait_until([&] { return job_gone(u"LAN Card", job); }, 60s)) << "the cancelled job did not end";
  // Polled rather than checked once, since closing the connection may lag the end of the job.
  EXPECT_TRUE(wait_until([&] { return open_connections_to_9100() == 0; }, 10s))
      << "a connection outlived the switch-off";
}

}  // namespace
