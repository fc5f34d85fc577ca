// The node status scan: the range of the gateway's subnet, one query per address at
// most every 10 ms interleaved with the replies, and the end after 3 s of silence.
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "installer/network-search.h"
#include "platform/net/iphlpapi.h"
#include "platform/net/netbios-wire.h"
#include "platform/net/winsock.h"
#include "trace/trace.h"

namespace kastelin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kModelKeywords[] = {"QIRA", "SOLVANTA", "K42X"};
// A query to an address nobody holds waits in the kernel for its address resolution
// (about 3 s) and counts against the socket's send buffer meanwhile: at the pacing that
// is some 300 queries, which the default buffer (about 130 of them) cannot hold, and
// the scan would stall until the first resolutions fail.
constexpr int kSendBufferBytes = 1 << 20;

struct ScanState {
  SOCKET socket = INVALID_SOCKET;
  std::uint32_t first = 0, last = 0;  // host order
  std::vector<bool> answered;
  std::uint32_t next = 0;  // index of the next address to offer
  bool waiting = false;    // an address waits to be sent
  std::uint32_t waiting_index = 0;
  int outstanding = 0;
  std::uint16_t transaction = 1000;
  Clock::time_point next_send_at;  // the pacing: no query before this
  bool initialise = false;
  bool ended = true;
  NodeStatusRecord record;
};

ScanState g_scan;

std::string dotted(std::uint32_t host_order) {
  in_addr address{htonl(host_order)};
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

[[noreturn]] void fatal(const std::string& text) {
  dbg_print("<FF0000>%s\n", text.c_str());
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

void end_scan() {
  if (g_scan.socket != INVALID_SOCKET) closesocket(g_scan.socket);
  g_scan.socket = INVALID_SOCKET;
  g_scan.ended = true;
  WSACleanup();
}

// Gateway, range and socket of a new scan; false when there is nothing to scan.
bool start_scan() {
  WSADATA data{};
  if (int error = WSAStartup(MAKEWORD_WIN(2, 2), &data); error != 0)
    fatal("ERROR: initializing Winsock [WS Error#" + std::to_string(error) + "]");
  if (g_scan.socket != INVALID_SOCKET) closesocket(g_scan.socket);  // a scan stopped half-way
  g_scan.socket = INVALID_SOCKET;
  g_scan.outstanding = 0;
  g_scan.waiting = false;
  g_scan.next = 0;
  std::string gateway, mask;
  if (!find_gateway(gateway, mask)) {
    dbg_print("<FF0000>Gateway not found\n");
    WSACleanup();
    return false;
  }
  dbg_print("<0099CC>found gateway %s, mask %s\n", gateway.c_str(), mask.c_str());
  in_addr g{}, m{};
  inet_pton(AF_INET, gateway.c_str(), &g);
  inet_pton(AF_INET, mask.c_str(), &m);
  const std::uint32_t gw = ntohl(g.s_addr), net_mask = ntohl(m.s_addr);
  // A mask of 31 or 32 bits leaves no host between network and broadcast address.
  if (~net_mask < 2) {
    dbg_print("<FF0000>mask %s leaves no address to scan\n", mask.c_str());
    WSACleanup();
    return false;
  }
  g_scan.first = (gw & net_mask) + 1;
  g_scan.last = (gw | ~net_mask) - 1;
  g_scan.answered.assign(g_scan.last - g_scan.first + 1, false);
  std::string scanning = "scanning between " + dotted(g_scan.first) + " ";
  dbg_print("<0099CC>%s", (scanning + "and " + dotted(g_scan.last) + " (UDP port 0)\n").c_str());
  g_scan.socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_scan.socket == INVALID_SOCKET) fatal("ERROR: cannot create socket [#" + std::to_string(errno) + "]");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (bind(g_scan.socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
    fatal("ERROR: cannot bind to local socket [" + std::to_string(errno) + "]");
  // The forced size needs the administrator's rights the installer has; without them
  // the kernel's ceiling applies.
  if (setsockopt(g_scan.socket, SOL_SOCKET, SO_SNDBUFFORCE, &kSendBufferBytes, sizeof kSendBufferBytes) != 0)
    setsockopt(g_scan.socket, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
  g_scan.next_send_at = Clock::now();
  g_scan.ended = false;
  return true;
}

// Reads one datagram; the record when it is a new printer of the range.
const NodeStatusRecord* receive_reply() {
  BYTE packet[kMaxReplyDatagram];
  sockaddr_in from{};
  socklen_t from_length = sizeof from;
  g_scan.record = NodeStatusRecord{};
  ssize_t n = recvfrom(g_scan.socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  if (n < 0) {
    dbg_error("recvpacket", static_cast<DWORD>(errno));
    return nullptr;
  }
  if (n == 0) {
    dbg_print("<FF0000>null packet read\n");
    return nullptr;
  }
  char sender[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
  dbg_print("<B75727>got %d bytes from %s\n", static_cast<int>(n), sender);
  if (g_scan.outstanding > 0) --g_scan.outstanding;
  std::string why;
  if (!parse_node_status(packet, static_cast<int>(n), g_scan.record, why)) {
    dbg_print("<FF0000>ERROR: no parse for %s -- %s\n", sender, why.c_str());
    return nullptr;
  }
  g_scan.record.sender = from.sin_addr;
  // Only an address the scan asked, answering for the first time, can be a printer:
  // a reply from outside the range is traced and nothing more.
  const std::uint32_t address = ntohl(from.sin_addr.s_addr);
  bool printer = false;
  if (address >= g_scan.first && address <= g_scan.last && !g_scan.answered[address - g_scan.first]) {
    g_scan.answered[address - g_scan.first] = true;
    printer = is_printer_name(g_scan.record.computer);
  }
  dbg_print("<158015>%s", node_status_line(g_scan.record).c_str());
  return printer ? &g_scan.record : nullptr;
}

void send_query() {
  const std::uint32_t address = g_scan.first + g_scan.waiting_index;
  auto request = orvena::net::node_status_request(g_scan.transaction);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(orvena::net::kNetbiosNameServicePort);
  to.sin_addr.s_addr = htonl(address);
  if (sendto(g_scan.socket, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    dbg_error("sendto", static_cast<DWORD>(errno));
  ++g_scan.transaction;
  g_scan.waiting = false;
  g_scan.next_send_at = Clock::now() + std::chrono::milliseconds(kQueryPacingMs);
  ++g_scan.outstanding;
}

// How long the next wait may last: until the next query is due (replies are received
// meanwhile), or the silence that ends the scan.
timeval wait_time(bool& pacing) {
  pacing = false;
  if (g_scan.waiting) {
    const auto due = g_scan.next_send_at - Clock::now();
    if (due > Clock::duration::zero()) {
      pacing = true;
      const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(due).count() + 1;
      return {static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    }
  }
  return {kSilenceSeconds, 0};
}

const NodeStatusRecord* node_status_loop() {
  while (true) {
    if (!g_scan.waiting) {
      while (g_scan.next < g_scan.answered.size() && g_scan.answered[g_scan.next]) ++g_scan.next;
      if (g_scan.next < g_scan.answered.size()) {
        g_scan.waiting_index = g_scan.next++;
        g_scan.waiting = true;
      } else if (g_scan.outstanding == 0) {
        return nullptr;
      }
    }
    bool pacing = false;
    timeval timeout = wait_time(pacing);
    const bool send_now = g_scan.waiting && !pacing;
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_SET(g_scan.socket, &readable);
    if (send_now) FD_SET(g_scan.socket, &writable);
    int ready = select(g_scan.socket + 1, &readable, send_now ? &writable : nullptr, nullptr, &timeout);
    if (ready == 0 && pacing) continue;  // the next query is due
    if (ready == 0) {
      dbg_print("<DD0099>%d secs timeout (normal end of scan)\n", kSilenceSeconds);
      return nullptr;
    }
    if (ready < 0) {
      dbg_error("select", static_cast<DWORD>(errno));
      return nullptr;
    }
    const NodeStatusRecord* printer = FD_ISSET(g_scan.socket, &readable) ? receive_reply() : nullptr;
    if (send_now && FD_ISSET(g_scan.socket, &writable)) send_query();
    if (printer) return printer;
  }
}

}  // namespace

bool is_printer_name(const char* computer_name) {
  for (const char* keyword : kModelKeywords) {
    if (std::strstr(computer_name, keyword)) return true;
  }
  return false;
}

// The scan needs two things: the network namespace this process runs in was marked
// as made for the scan ($ORVENA_SCAN_NETNS holds its identity, "net:[inode]", which
// only the test or demo that made it knows), and it is not the namespace of process 1
// (when that can be read). A namespace is never marked by default, so a run on a real
// desktop is refused.
std::string private_network_refusal() {
  std::error_code error;
  const std::string own = std::filesystem::read_symlink("/proc/self/ns/net", error).string();
  if (error) return "cannot read this process's network namespace (" + error.message() + ")";
  const char* marked = std::getenv("ORVENA_SCAN_NETNS");
  if (!marked || own != marked)
    return "this process's network namespace (" + own + ") is not marked as made for the scan in $ORVENA_SCAN_NETNS";
  const auto machine = std::filesystem::read_symlink("/proc/1/ns/net", error);
  if (!error && machine.string() == own) return "the marked namespace is the one of process 1, the machine's own";
  return "";
}

void begin_scan() { g_scan.initialise = true; }

const NodeStatusRecord* scan_next() {
  if (g_scan.initialise) {
    g_scan.initialise = false;
    if (!start_scan()) return nullptr;
  }
  if (g_scan.ended) return nullptr;
  const NodeStatusRecord* printer = node_status_loop();
  if (!printer) end_scan();
  return printer;
}

bool find_gateway(std::string& gateway, std::string& mask) {
  ULONG size = 0;
  DWORD rc = GetAdaptersInfo(nullptr, &size);
  if (rc != ERROR_BUFFER_OVERFLOW && rc != ERROR_SUCCESS) {
    dbg_error("GetAdapterInfo_1", rc);
    return false;
  }
  std::vector<BYTE> buffer(size ? size : 1);
  auto* adapters = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  if ((rc = GetAdaptersInfo(adapters, &size)) != ERROR_SUCCESS) {
    dbg_error("GetAdapterInfo_2", rc);
    return false;
  }
  for (IP_ADAPTER_INFO* a = adapters; a; a = a->Next) {
    if (std::strcmp(a->GatewayList.IpAddress.String, "0.0.0.0") == 0) continue;
    gateway = a->GatewayList.IpAddress.String;
    mask = a->IpAddressList.IpMask.String;
    return true;
  }
  return false;
}

void NetworkSearchThread::run() {
  refusal_ = private_network_refusal();
  if (!refusal_.empty()) {
    dbg_print("<FF0000>network search refused: %s; the scan runs only inside a network namespace made for it\n",
              refusal_.c_str());
  } else {
    begin_scan();
    while (!stop_requested()) {
      const NodeStatusRecord* printer = scan_next();
      if (!printer) break;
      char address[INET_ADDRSTRLEN] = "";
      inet_ntop(AF_INET, &printer->sender, address, sizeof address);
      PrinterItem item{address, printer->computer, printer->mac};
      notify_all(kNotifyPrinterFound, &item);
    }
  }
  notify_all(kNotifyFinished, nullptr);
}

}  // namespace kastelin
