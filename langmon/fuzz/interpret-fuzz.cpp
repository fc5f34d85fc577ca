// The job stream interpreter over any bytes, given in two WritePort pieces cut at
// a place the first byte chooses, so that cut headers and blocks carried over are
// exercised too. The lower port takes everything and acknowledges every read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "langmon/tests/instant-port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static langmon_test::InstantPort instant;
  if (size == 0) return 0;
  instant.reset();
  std::vector<BYTE> stream(data + 1, data + size);  // the interpreter rewrites pSCIO in place
  const std::size_t cut = stream.empty() ? 0 : data[0] * stream.size() / 256;
  DWORD written = 0;
  if (orvena::langmon::interpret_stream(instant.get(), stream.data(), static_cast<DWORD>(cut), &written) == 0)
    orvena::langmon::interpret_stream(instant.get(), stream.data() + cut, static_cast<DWORD>(stream.size() - cut),
                                      &written);
  return 0;
}
