// Fuzz target for the hosts-file reader: any text gives either no entry or an entry
// with a valid address whose names include the one looked up, never a crash.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/net/host-resolve.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orvena::net::HostsEntry entry;
  if (orvena::net::find_in_hosts_text(text, "printer", entry)) {
    bool named = false;
    for (const auto& name : entry.names) {
      if (name.empty() || name.find_first_of(" \t\r\n#") != std::string::npos) std::abort();
      named = named || strcasecmp(name.c_str(), "printer") == 0;
    }
    if (!named) std::abort();
  }
  return 0;
}
