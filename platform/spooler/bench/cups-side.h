// The CUPS side of the comparison: a private cupsd (Debian's) with its own server
// root, spool, cache, state and logs in a temporary folder, listening only on
// 127.0.0.1:<free port> and a domain socket only root reaches, with one raw queue "bench"
// whose device is socket://127.0.0.1:<sink port>; jobs go in through libcups.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/spooler/bench/bench-run.h"

typedef struct _http_s http_t;

namespace orvena::spooler::bench {

class CupsSide {
 public:
  // Why CUPS cannot be measured here, or "" when it can.
  static std::string unavailable();

  // Starts cupsd and waits until the queue answers; throws std::runtime_error when it cannot.
  explicit CupsSide(std::uint16_t sink_port);
  ~CupsSide();
  CupsSide(const CupsSide&) = delete;
  CupsSide& operator=(const CupsSide&) = delete;

  // One connection on the domain socket; per job cupsCreateJob, cupsStartDocument
  // (application/vnd.cups-raw), cupsWriteRequestData, cupsFinishDocument.
  SubmitJob submitter();

 private:
  std::string log_tail() const;
  void stop();

  std::string dir_;
  pid_t pid_ = -1;
  http_t* http_ = nullptr;
};

}  // namespace orvena::spooler::bench
