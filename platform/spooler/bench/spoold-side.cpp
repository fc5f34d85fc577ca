// The orvena-spoold side: the kpx port of the sink's address, the daemon, the
// queue, and the winspool calls of one job.
#include "platform/spooler/bench/spoold-side.h"

#include <stdexcept>
#include <string>

#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler::bench {

namespace {

// kpx finds a port's printer by model prefix and serial number.
constexpr char16_t kPort[] = u"KPX_0000001";
constexpr char kPrinterHosts[] = "127.0.0.1 SOLVANTA0000001\n";
constexpr char16_t kQueue[] = u"Bench";

std::string call_failed(const char* call) {
  return std::string(call) + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

SpooldSide::SpooldSide() {
  root_.write_hosts(kPrinterHosts);
  root_.add_registry_ports({kPort});
  daemon_ = std::make_unique<orvena::kpx::testing::Daemon>(root_);
  // The driver without a language monitor: the queue's data goes to kpx as it is.
  orvena::kpx::testing::add_queue(kQueue, kPort, u"Raw Card");
  if (!OpenPrinterW(kQueue, &printer_, nullptr))
    throw std::runtime_error("orvena-spoold: " + call_failed("OpenPrinterW"));
}

SpooldSide::~SpooldSide() {
  if (printer_) ClosePrinter(printer_);
}

SubmitJob SpooldSide::submitter() {
  return [this](const std::string& payload, Clock::time_point& handed_over) -> std::string {
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"bench job"), nullptr, const_cast<LPWSTR>(u"RAW")};
    if (!StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc))) return call_failed("StartDocPrinterW");
    DWORD written = 0;
    if (!StartPagePrinter(printer_) ||
        !WritePrinter(printer_, const_cast<char*>(payload.data()), static_cast<DWORD>(payload.size()), &written) ||
        written != payload.size() || !EndPagePrinter(printer_)) {
      std::string failure = call_failed("writing the job");
      AbortPrinter(printer_);
      return failure;
    }
    handed_over = Clock::now();
    if (!EndDocPrinter(printer_)) return call_failed("EndDocPrinter");
    return "";
  };
}

}  // namespace orvena::spooler::bench
