// Fuzz target: the sink's job reader over any bytes, cut into pieces whose size the
// first input byte chooses; it must count every byte and read the tag as a whole tag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/spooler/bench/job-payload.h"

using namespace orvena::spooler::bench;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  JobReader reader;
  for (std::size_t at = 0; at < length; at += piece) reader.take(bytes + at, std::min(piece, length - at));
  if (reader.bytes() != length) std::abort();
  auto expected = length >= kJobTagSize ? read_job_tag(std::string_view(bytes, kJobTagSize)) : std::nullopt;
  if (reader.job() != expected) std::abort();
  return 0;
}
