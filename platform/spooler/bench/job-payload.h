// The benchmark's job bytes: a 16-byte tag naming the job ("job-0000000042-\n"),
// then a filler whose every byte is a function of its offset, so that the sink can
// tell which job a connection carries and check every byte of it without a copy;
// and the reader that does so as the bytes come, in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvena::spooler::bench {

constexpr std::size_t kJobTagSize = 16;

// The byte at `offset` of every job (offsets below kJobTagSize hold the tag).
inline unsigned char filler_byte(std::size_t offset) {
  return static_cast<unsigned char>((offset * 131u) ^ (offset >> 9));
}

// A job of `size` bytes (at least kJobTagSize) tagged with `job`.
std::string make_job_payload(std::uint32_t job, std::size_t size);
// Rewrites the tag of a payload made by make_job_payload.
void retag_job_payload(std::string& payload, std::uint32_t job);
// The job a tag names, or nothing when the bytes are no tag.
std::optional<std::uint32_t> read_job_tag(std::string_view tag);

// Reads one job as it arrives: its tag, its byte count, and whether every byte after
// the tag was the filler's.
class JobReader {
 public:
  void take(const char* data, std::size_t size);

  std::uint64_t bytes() const { return bytes_; }
  // The job the first kJobTagSize bytes named; nothing before they came or if they were no tag.
  std::optional<std::uint32_t> job() const { return job_; }
  bool pattern_ok() const { return pattern_ok_; }

 private:
  std::string tag_;
  std::optional<std::uint32_t> job_;
  std::uint64_t bytes_ = 0;
  bool pattern_ok_ = true;
};

}  // namespace orvena::spooler::bench
