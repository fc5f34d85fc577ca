// The benchmark's job bytes: making and retagging them, reading the tag, checking them as they come.
#include "platform/spooler/bench/job-payload.h"

#include <cstdio>
#include <stdexcept>

namespace orvena::spooler::bench {

// Bytes from offset kJobTagSize on are filler_byte(offset) and do not depend on the job, so one
// payload can be retagged for each job.
std::string make_job_payload(std::uint32_t job, std::size_t size) {
  if (size < kJobTagSize) throw std::invalid_argument("a job needs at least 16 bytes for its tag");
  std::string payload(size, '\0');
  for (std::size_t offset = kJobTagSize; offset < size; ++offset)
    payload[offset] = static_cast<char>(filler_byte(offset));
  retag_job_payload(payload, job);
  return payload;
}

void retag_job_payload(std::string& payload, std::uint32_t job) {
  char tag[kJobTagSize + 1];
  // %010u zero-pads to ten digits: job 42 gives "job-0000000042-\n", 16 characters. snprintf needs
  // a 17th byte for the terminator, which the replace leaves out.
  std::snprintf(tag, sizeof tag, "job-%010u-\n", static_cast<unsigned>(job));
  payload.replace(0, kJobTagSize, tag, kJobTagSize);
}

std::optional<std::uint32_t> read_job_tag(std::string_view tag) {
  if (tag.size() != kJobTagSize || tag.substr(0, 4) != "job-" || tag.substr(14) != "-\n") return std::nullopt;
  std::uint64_t job = 0;
  for (char c : tag.substr(4, 10)) {
    if (c < '0' || c > '9') return std::nullopt;
    job = job * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Ten digits can reach 9999999999, beyond UINT32_MAX, hence the 64-bit accumulator.
  if (job > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(job);
}

void JobReader::take(const char* data, std::size_t size) {
  std::size_t i = 0;
  while (tag_.size() < kJobTagSize && i < size) tag_.push_back(data[i++]);
  // bytes_ is still below kJobTagSize only on the call that completes the tag, so the tag is
  // parsed once.
  if (tag_.size() == kJobTagSize && bytes_ < kJobTagSize) job_ = read_job_tag(tag_);
  // The offset continues from bytes_ + i, so the check does not depend on where the pieces split.
  for (std::uint64_t offset = bytes_ + i; i < size; ++i, ++offset)
    if (static_cast<unsigned char>(data[i]) != filler_byte(offset)) pattern_ok_ = false;
  bytes_ += size;
}

}  // namespace orvena::spooler::bench
