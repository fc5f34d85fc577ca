// Fuzzes the reader over arbitrary section content: bytes 0-3 are the write position,
// 4-35 the module name, the rest is repeated over the whole ring. Draining, naming
// and writing must stay inside the section whatever it holds.
#include "trace/ring.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto section = std::make_unique<TraceSection>();
  static std::vector<char> buffer(kTraceRingSize + 1);
  std::memset(section.get(), 0, sizeof(TraceSection));
  if (size >= 4) std::memcpy(&section->write_position, data, 4);
  if (size >= 36) std::memcpy(section->module_name, data + 4, kTraceNameSize);
  if (size > 36) {
    for (std::size_t i = 0; i < kTraceRingSize; ++i) section->ring[i] = static_cast<char>(data[36 + i % (size - 36)]);
  }
  char name[kTraceNameSize + 1];
  ring_read_name(*section, name);

  static auto before_storage = std::make_unique<TraceSection>();
  TraceSection& before = *before_storage;
  before = *section;
  DWORD capacity = size > 0 ? static_cast<DWORD>(data[0]) * 1024 : 0;
  ring_get(*section, buffer.data(), &capacity);
  *section = before;
  capacity = static_cast<DWORD>(buffer.size());
  if (ring_get(*section, buffer.data(), &capacity) >= 0 && capacity >= buffer.size()) __builtin_trap();
  *section = before;
  ring_put(*section, reinterpret_cast<const char*>(data), size);
  capacity = static_cast<DWORD>(buffer.size());
  ring_get(*section, buffer.data(), &capacity);
  return 0;
}
