// The network search worker: a NetBIOS node status scan of the gateway's subnet that
// reports every card printer found, and the rule that keeps the scan inside a
// private network namespace.
#pragma once

#include <string>

#include "installer/node-status.h"
#include "installer/observable.h"

namespace kastelin {

// The scan's pacing: at most one query every kQueryPacingMs, and the end after
// kSilenceSeconds without a reply once every address was asked.
constexpr DWORD kQueryPacingMs = 10;
constexpr int kSilenceSeconds = 3;

// Reported with kNotifyPrinterFound; valid while notify runs (observers copy it).
struct PrinterItem {
  std::string address;
  std::string name;
  std::string mac;
};

class NetworkSearchThread : public SimpleObservableThreadBase {
 public:
  ~NetworkSearchThread() override { wait(); }
  // Why the scan did not run (empty when it ran).
  const std::string& refusal() const { return refusal_; }

 protected:
  void run() override;

 private:
  std::string refusal_;
};

// Empty when this process runs in a network namespace made for the scan (marked in
// $ORVENA_SCAN_NETNS, and not the one of process 1); else why a scan must not run here.
std::string private_network_refusal();

// The next printer of the scan (starting one when a new scan was asked for), or
// null when the scan has ended.
const NodeStatusRecord* scan_next();
// Asks the next scan_next to start a new scan.
void begin_scan();
// The first adapter's gateway and its address mask as dotted text.
bool find_gateway(std::string& gateway, std::string& mask);

// Is this NetBIOS computer name a card printer's (it holds a model keyword).
bool is_printer_name(const char* computer_name);

}  // namespace kastelin
