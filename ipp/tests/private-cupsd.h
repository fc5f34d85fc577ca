// A cupsd of the test's own: configuration, spool and logs in a temporary folder,
// listening on its own socket only, so lpadmin and lp can be pointed at it with -h.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvena::ipp::testing {

class PrivateCupsd {
 public:
  // Empty when a private cupsd can run here, else why not (the test skips).
  static std::string unavailable();
  PrivateCupsd();  // starts it and waits until it answers; throws when it does not
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  const std::string& socket() const { return socket_; }  // for -h
  std::string error_log() const;

 private:
  std::string dir_, socket_;
  pid_t pid_ = -1;
};

}  // namespace orvena::ipp::testing
