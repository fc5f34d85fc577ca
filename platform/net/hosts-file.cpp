// The hosts-format file of $ORVENA_HOSTS: line parsing and lookup by name.
#include <arpa/inet.h>
#include <strings.h>

#include <string>

#include "platform/net/host-resolve.h"

namespace orvena::net {

namespace {

// Newline is left out because find_in_hosts_text splits lines on it first; a trailing '\r' counts
// as blank.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Splits the line (comment removed) into its blank-separated fields.
std::vector<std::string_view> fields_of(std::string_view line) {
  if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool same_name(std::string_view a, std::string_view b) {
  // The size check comes first, so strncasecmp never reads past either view; the views need not be
  // terminated.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool parse_hosts_line(std::string_view line, HostsEntry& entry) {
  auto fields = fields_of(line);
  // An over-long first field is rejected before it is copied. The copy gives inet_pton the
  // terminated string it needs.
  if (fields.size() < 2 || fields[0].size() > INET_ADDRSTRLEN) return false;
  std::string address(fields[0]);
  if (inet_pton(AF_INET, address.c_str(), &entry.address) != 1) return false;
  entry.names.assign(fields.begin() + 1, fields.end());
  return true;
}

bool find_in_hosts_text(std::string_view text, std::string_view name, HostsEntry& entry) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    HostsEntry candidate;
    // A fresh candidate for each line keeps the names of a rejected line out of the result. entry
    // is written only on a match.
    if (!parse_hosts_line(line, candidate)) continue;
    for (const auto& n : candidate.names) {
      if (same_name(n, name)) {
        entry = std::move(candidate);
        return true;
      }
    }
  }
  return false;
}

}  // namespace orvena::net
