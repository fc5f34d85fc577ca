// End-to-end test bench for kpx: a small LAN made of the test's private network
// namespace (the host, 10.77.0.1/24 on lan0) and a second namespace for the printers
// (lan1, the other end of the veth pair), the real orvena-spoold loading libkpx.so,
// virtual card printers listening on TCP 9100 of printer addresses, and the spooler
// calls a test needs on its queues. The printers sit in a namespace of their own so
// that the host sees their ICMP answers as it would on a real LAN.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/base/win32-types.h"
#include "netport/tests/kpx-test-support.h"
#include "platform/spooler/tests/spooler-fixture.h"

namespace orvena::kpx::testing {

// The LAN and the printers' namespace: "" on success, else why they could not be
// built. One per test process; remove_lan takes both down with every address.
std::string build_lan();
void remove_lan();
// A printer address appears on (or leaves) the LAN: it answers ICMP while present.
std::string add_lan_address(const std::string& address);
std::string remove_lan_address(const std::string& address);

// The ports of the monitor's "Ports" key, imported with orvena-regedit as the
// installer does.
void import_ports(const PrivateRoot& root, const std::vector<std::string>& ports);

// orvena-spoold in the private root, with kpx as "Orvena TcpMon", the language
// monitor OrvenaLang, and the drivers "Solvanta" (card queues, language monitor
// on top) and "Raw Card" (no language monitor).
class Daemon {
 public:
  explicit Daemon(const PrivateRoot& root);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  pid_t pid() const { return pid_; }
  std::string log() const;

 private:
  const PrivateRoot& root_;
  pid_t pid_ = -1;
};

// vprinter in the printers' namespace (in this one when there is no LAN), listening on ADDRESS:9100, writing its log
// into a folder of its own.
class VirtualPrinter {
 public:
  VirtualPrinter(const PrivateRoot& root, const std::string& address, const std::string& name,
                 const std::vector<std::string>& options = {});
  ~VirtualPrinter();
  VirtualPrinter(const VirtualPrinter&) = delete;
  VirtualPrinter& operator=(const VirtualPrinter&) = delete;
  // The JSON lines of everything it received and did.
  std::string log() const;
  // A vprinter directive over its control socket ("power off", "delay 500"...).
  void control(const std::string& directive) const;
  const std::string& out_dir() const { return out_; }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

// Queues and jobs through the winspool client.
void add_queue(const std::u16string& name, const std::u16string& port, const std::u16string& driver);
// The queue's printer status word; ~0u when it cannot be read.
DWORD queue_status(const std::u16string& name);
DWORD print_raw(const std::u16string& queue, const std::string& data, int copies = 1);
using orvena::spooler::testing::job_gone;

// The card job cardjob makes of the sample picture (one YMCKO side).
std::string sample_card_job(const PrivateRoot& root);

// TCP sockets of this network namespace connected (or connecting) to port 9100 that
// a process still holds open.
int open_connections_to_9100();

}  // namespace orvena::kpx::testing
