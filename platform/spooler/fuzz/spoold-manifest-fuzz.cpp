// Fuzz target: the driver package manifest parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/spooler/spoold-private.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvena::spoold::Manifest manifest;
  std::string error;
  orvena::spoold::parse_manifest(std::string(reinterpret_cast<const char*>(data), size), manifest, error);
  return 0;
}
