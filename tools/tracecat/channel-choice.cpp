// Finding a channel by number or module name, and listing the directory.
#include "tools/tracecat/channel-choice.h"

#include "trace/ring.h"
#include "trace/trace-reader.h"

#include <cstring>

std::optional<int> choose_channel(const std::string& name_or_number, std::string* error) {
  // The directory is read on every call, so the answer reflects the channels at that moment.
  if (!dir_get()) {
    *error = "cannot read the trace channel directory";
    return std::nullopt;
  }
  // Only a single digit is taken as a number; "10" or "-1" falls through to the name search.
  if (name_or_number.size() == 1 && name_or_number[0] >= '0' && name_or_number[0] <= '9') {
    const int channel = name_or_number[0] - '0';
    if (dir_name(channel)[0] == '\0') {
      *error = "trace channel " + name_or_number + " does not exist (see tracecat --list)";
      return std::nullopt;
    }
    return channel;
  }
  for (int n = 0; n < kTraceChannels; ++n) {
    // The comparison stops at kTraceNameSize characters, so a longer name matches on its prefix.
    // When two channels share a name, the lowest number wins.
    if (dir_name(n)[0] != '\0' && std::strncmp(dir_name(n), name_or_number.c_str(), kTraceNameSize) == 0) {
      return n;
    }
  }
  *error = "no trace channel of module \"" + name_or_number + "\" (see tracecat --list)";
  return std::nullopt;
}

std::string list_channels() {
  if (!dir_get()) {
    // A readable directory always gives kTraceChannels lines, so an empty string only ever means
    // failure.
    return "";
  }
  std::string out;
  for (int n = 0; n < kTraceChannels; ++n) {
    out += std::to_string(n) + "  ";
    out += dir_name(n)[0] != '\0' ? dir_name(n) : "(absent)";
    out += '\n';
  }
  return out;
}
