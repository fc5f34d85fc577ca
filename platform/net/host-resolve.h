// Host-name resolution as Winsock's gethostbyname gives it (IPv4, one result per
// thread), with a hosts-format file named by $ORVENA_HOSTS consulted before the
// system resolver, so that tests and small sites without DNS can name printers.
#pragma once

#include <netdb.h>
#include <netinet/in.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvena::net {

// One line of a hosts file: an IPv4 address and its names (the first is canonical).
struct HostsEntry {
  in_addr address{};
  std::vector<std::string> names;
};

// Reads one line ("#" starts a comment). False for blank and comment lines, lines
// without a name, and addresses that are not dotted IPv4 (IPv6 lines are skipped).
bool parse_hosts_line(std::string_view line, HostsEntry& entry);

// The first entry of the hosts-format text naming `name` (case-insensitive).
bool find_in_hosts_text(std::string_view text, std::string_view name, HostsEntry& entry);

// Resolves `name`: $ORVENA_HOSTS first (a regular file only; read at every call, so
// edits take effect at once), then the system resolver. The result lives until the thread's next call;
// h_name is the canonical name. Null with the Winsock error WSAHOST_NOT_FOUND (or
// WSATRY_AGAIN, WSANO_DATA) when the name is unknown.
hostent* gethostbyname(const char* name);

}  // namespace orvena::net
