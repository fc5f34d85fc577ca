// The seal at the end of a finished spool file: the job's number, the size and pages of
// its data and a hash of that data. EndDoc writes it and flushes the file once, so that
// data and seal reach the disk together; the job's record follows without a flush of
// its own. After a power cut that took the record's change back, a job still recorded
// as spooling is recovered from a whole seal that matches its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/win32-types.h"

namespace orvena::spoold {

// Bytes of the seal after a spool file's data.
constexpr std::size_t kSpoolSealSize = 32;

struct SpoolSeal {
  DWORD job_id = 0;
  DWORD pages = 0;
  std::uint64_t size = 0;  // bytes of data before the seal
  std::uint64_t hash = 0;  // of those bytes
};

// The hash of a spool file's data, taken as the data is written.
class SpoolHash {
 public:
  SpoolHash();
  ~SpoolHash();
  SpoolHash(const SpoolHash&) = delete;
  SpoolHash& operator=(const SpoolHash&) = delete;
  void add(const void* data, std::size_t size);
  std::uint64_t value() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes the seal after the data (at the seal's size); "" or what failed.
std::string write_spool_seal(int fd, const SpoolSeal& seal);
// The seal of job `job_id`'s spool file when it is whole and its data matches it.
std::optional<SpoolSeal> read_spool_seal(const std::string& path, DWORD job_id);

}  // namespace orvena::spoold
