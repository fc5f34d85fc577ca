// gethostbyname: the $ORVENA_HOSTS file first, then getaddrinfo, with the answer kept
// in per-thread storage as Winsock keeps it.
#include "platform/net/host-resolve.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/base/win32-errors.h"

namespace orvena::net {

namespace {

// The storage a hostent points into, one per thread.
struct HostResult {
  hostent host{};
  std::string name;
  in_addr address{};
  char* address_list[2] = {nullptr, nullptr};
  char* aliases[1] = {nullptr};
};

thread_local HostResult t_result;

hostent* fill_result(const std::string& name, in_addr address) {
  HostResult& r = t_result;
  r.name = name;
  r.address = address;
  r.address_list[0] = reinterpret_cast<char*>(&r.address);
  r.host.h_name = r.name.data();
  r.host.h_aliases = r.aliases;
  r.host.h_addrtype = AF_INET;
  r.host.h_length = sizeof(in_addr);
  r.host.h_addr_list = r.address_list;
  return &r.host;
}

// Only a regular file is read: a FIFO or a device named there would block the lookup
// (and whoever waits for it) for ever. Opened without waiting for a writer.
bool lookup_hosts_file(const char* name, HostsEntry& entry) {
  const char* path = std::getenv("ORVENA_HOSTS");
  if (!path || !*path) return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  std::string text;
  struct stat info {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char buffer[4096];
  ssize_t got = 0;
  while (regular && (got = read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return regular && find_in_hosts_text(text, name, entry);
}

DWORD wsa_error_from_gai(int rc) {
  switch (rc) {
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NODATA: return WSANO_DATA;
    default: return WSAHOST_NOT_FOUND;
  }
}

hostent* resolve(const char* name) {
  if (!name || !*name) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  HostsEntry entry;
  if (lookup_hosts_file(name, entry)) return fill_result(entry.names.front(), entry.address);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name, nullptr, &hints, &list);
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> found(list, freeaddrinfo);
  if (rc != 0 || !found) {
    WSASetLastError(static_cast<int>(wsa_error_from_gai(rc)));
    return nullptr;
  }
  in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  return fill_result(found->ai_canonname ? found->ai_canonname : name, address);
}

}  // namespace

hostent* gethostbyname(const char* name) {
  try {
    return resolve(name);
  } catch (...) {  // nothing may leave a Winsock call
    WSASetLastError(static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
    return nullptr;
  }
}

}  // namespace orvena::net
