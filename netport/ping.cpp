// ping: three ICMP echo exchanges with a printer by host name on a raw socket, each
// answered within a second. Only the echo reply of the resolved address carrying the
// request's identifier and sequence is an answer: a raw socket sees every ICMP
// datagram of the host (on loopback our own requests, on a LAN anyone's pings), and
// a sender's address taken from those would send card data to a stranger.
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/net/host-resolve.h"
#include "platform/net/icmp.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

namespace {

constexpr int kExchanges = 3;
constexpr int kAnswerWaitMs = 1000;
constexpr int kAnswerBytes = 324;  // a whole IP datagram

// Identifier and sequence of the requests; lookups of several ports may run at once.
std::atomic<WORD> g_identifier{1};
std::atomic<WORD> g_sequence{1};

BOOL fail_ping(SOCKET s, const char* label) {
  if (label) {
    wsa_fail_from_errno();
    dbg_error(label, 0);
  }
  DWORD error = GetLastError();
  closesocket(s);
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL ping(const char* host, char* address, int address_capacity, char* name, int name_capacity) {
  dbg_print("ping(%s)\n", host);
  address[0] = '\0';
  name[0] = '\0';

  SOCKET s = orvena::net::open_icmp_socket();
  if (s == INVALID_SOCKET) {
    dbg_error("socket_raw", 0);
    return FALSE;
  }
  hostent* found = orvena::net::gethostbyname(host);
  if (!found) {
    DWORD error = GetLastError();
    dbg_print("<FF0000>name: %s\n", host);
    dbg_error("gethostbyname", error);
    return fail_ping(s, nullptr);
  }
  std::snprintf(name, static_cast<std::size_t>(name_capacity), "%s", found->h_name);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  std::memcpy(&target.sin_addr, found->h_addr_list[0], sizeof target.sin_addr);

  for (int exchange = 0; exchange < kExchanges; ++exchange) {
    const WORD identifier = g_identifier++;
    const WORD sequence = g_sequence++;
    BYTE request[kEchoRequestSize];
    build_echo_request(request, identifier, sequence, GetTickCount());
    if (sendto(s, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0)
      return fail_ping(s, "sendto");

    // Datagrams that are not the answer are read and ignored until the second is over.
    const ULONGLONG deadline = GetTickCount64() + kAnswerWaitMs;
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      pollfd wait{s, POLLIN, 0};
      int rc = now >= deadline ? 0 : poll(&wait, 1, static_cast<int>(deadline - now));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return fail_ping(s, "select_icmp");
      if (rc == 0) {
        dbg_print("<FF0000>select_icmp() timed out\n");
        SetLastError(WSAETIMEDOUT);
        return fail_ping(s, nullptr);
      }
      BYTE answer[kAnswerBytes] = {};
      sockaddr_in sender{};
      socklen_t sender_size = sizeof sender;
      ssize_t got = recvfrom(s, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&sender), &sender_size);
      if (got < 0) return fail_ping(s, "recvfrom");
      EchoReply reply{};
      if (sender.sin_addr.s_addr != target.sin_addr.s_addr ||
          !read_echo_reply(answer, static_cast<std::size_t>(got), identifier, sequence, reply))
        continue;
      char from[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &sender.sin_addr, from, sizeof from);
      dbg_print("<158015>ping answer #%d from %s: TTL %d, elapsed time %d ms\n", exchange, from, reply.ttl,
                static_cast<int>(GetTickCount() - reply.tick));
      break;
    }
  }
  if (closesocket(s) != 0) dbg_error("closesocket", 0);
  inet_ntop(AF_INET, &target.sin_addr, address, static_cast<socklen_t>(address_capacity));
  return TRUE;
}

}  // namespace orvena::kpx
