// The orvena-spoold side of the comparison: a private daemon (own root, namespace and
// hosts file) whose queue "Bench" prints RAW through the network port monitor kpx to
// the printer address 127.0.0.1:9100, and the submission of jobs through winspool.
#pragma once

#include <memory>

#include "platform/base/win32-types.h"
#include "netport/tests/kpx-lab.h"
#include "platform/spooler/bench/bench-run.h"

namespace orvena::spooler::bench {

class SpooldSide {
 public:
  // Starts the daemon and adds the queue; throws std::runtime_error when it cannot.
  SpooldSide();
  ~SpooldSide();
  SpooldSide(const SpooldSide&) = delete;
  SpooldSide& operator=(const SpooldSide&) = delete;

  // OpenPrinterW once; per job StartDocPrinterW (RAW), WritePrinter, EndDocPrinter.
  SubmitJob submitter();

 private:
  orvena::kpx::testing::PrivateRoot root_;
  std::unique_ptr<orvena::kpx::testing::Daemon> daemon_;
  HANDLE printer_ = nullptr;
};

}  // namespace orvena::spooler::bench
