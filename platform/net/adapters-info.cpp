// GetAdaptersInfo on getifaddrs (addresses, masks, hardware addresses) and the
// kernel's IPv4 routing table (default gateways).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/iphlpapi.h"

namespace {

struct Adapter {
  std::string name;
  DWORD index = 0;
  in_addr address{};
  in_addr mask{};
  in_addr gateway{};
  BYTE hardware[MAX_ADAPTER_ADDRESS_LENGTH] = {};
  UINT hardware_length = 0;
};

// Sixteen bytes hold the longest dotted IPv4 text: 15 characters plus the terminator.
void copy_dotted(IP_ADDRESS_STRING& out, in_addr address) {
  inet_ntop(AF_INET, &address, out.String, sizeof out.String);
}

// Default routes of /proc/net/route: interface name -> gateway.
std::map<std::string, in_addr> default_gateways() {
  std::map<std::string, in_addr> gateways;
  // If the file cannot be opened, the first getline fails, giving an empty map and no gateways.
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    unsigned long destination = 0, gateway = 0;
    // std::hex sticks to the stream, so both destination and gateway are read as hex; the name is
    // read before it takes effect.
    fields >> name >> std::hex >> destination >> gateway;
    // Only default routes (destination 0) with a non-zero gateway count, and the first such line
    // for each interface wins.
    if (!fields || destination != 0 || gateway == 0 || gateways.count(name)) continue;
    in_addr g{};
    g.s_addr = static_cast<in_addr_t>(gateway);  // the kernel prints it in network order
    gateways[name] = g;
  }
  return gateways;
}

std::vector<Adapter> ipv4_adapters() {
  std::vector<Adapter> adapters;
  ifaddrs* list = nullptr;
  // A failure of getifaddrs yields no adapters, which GetAdaptersInfo reports as ERROR_NO_DATA.
  if (getifaddrs(&list) != 0) return adapters;
  struct Hardware {
    BYTE bytes[MAX_ADAPTER_ADDRESS_LENGTH] = {};
    UINT length = 0;
  };
  std::map<std::string, Hardware> hardware;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if (a->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
      auto& hw = hardware[a->ifa_name];
      // Link-layer addresses longer than the record's field are cut to MAX_ADAPTER_ADDRESS_LENGTH
      // bytes.
      hw.length = std::min<UINT>(ll->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
      std::memcpy(hw.bytes, ll->sll_addr, hw.length);
    } else if (a->ifa_addr->sa_family == AF_INET && a->ifa_netmask) {
      // The scan is linear over the adapters found so far, so every later IPv4 address of a name
      // is dropped.
      bool known = std::any_of(adapters.begin(), adapters.end(),
                               [&](const Adapter& x) { return x.name == a->ifa_name; });
      if (known) continue;  // the first address of an adapter only
      Adapter adapter;
      // The name is copied into a std::string, so nothing refers to the list once freeifaddrs
      // runs.
      adapter.name = a->ifa_name;
      adapter.index = if_nametoindex(a->ifa_name);
      adapter.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
      adapter.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr;
      adapters.push_back(adapter);
    }
  }
  freeifaddrs(list);
  auto gateways = default_gateways();
  for (auto& adapter : adapters) {
    // Hardware addresses and gateways are joined by interface name after the walk, because a
    // link-layer entry may come before or after the interface's IPv4 entry.
    if (auto hw = hardware.find(adapter.name); hw != hardware.end()) {
      adapter.hardware_length = hw->second.length;
      std::memcpy(adapter.hardware, hw->second.bytes, adapter.hardware_length);
    }
    if (auto g = gateways.find(adapter.name); g != gateways.end()) adapter.gateway = g->second;
  }
  // if_nametoindex gives 0 for a name it cannot map, which sorts such adapters first.
  std::sort(adapters.begin(), adapters.end(), [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
  return adapters;
}

void fill_record(IP_ADAPTER_INFO& record, const Adapter& adapter) {
  // Zeroing first leaves Next, CurrentIpAddress, DhcpEnabled, HaveWins and the lease times at zero
  // or null unless they are set below.
  std::memset(&record, 0, sizeof record);
  // snprintf truncates an over-long name to fit and always terminates it; the description repeats
  // the name.
  std::snprintf(record.AdapterName, sizeof record.AdapterName, "%s", adapter.name.c_str());
  std::snprintf(record.Description, sizeof record.Description, "%s", adapter.name.c_str());
  record.ComboIndex = adapter.index;
  record.Index = adapter.index;
  record.AddressLength = adapter.hardware_length;
  std::memcpy(record.Address, adapter.hardware, adapter.hardware_length);
  record.Type = adapter.hardware_length == 6 ? MIB_IF_TYPE_ETHERNET : MIB_IF_TYPE_OTHER;
  copy_dotted(record.IpAddressList.IpAddress, adapter.address);
  copy_dotted(record.IpAddressList.IpMask, adapter.mask);
  copy_dotted(record.GatewayList.IpAddress, adapter.gateway);
  copy_dotted(record.GatewayList.IpMask, in_addr{0xFFFFFFFFu});
  copy_dotted(record.DhcpServer.IpAddress, in_addr{});
  copy_dotted(record.PrimaryWinsServer.IpAddress, in_addr{});
  copy_dotted(record.SecondaryWinsServer.IpAddress, in_addr{});
}

}  // namespace

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO pAdapterInfo, ULONG* pOutBufLen) {
  if (!pOutBufLen) return ERROR_INVALID_PARAMETER;
  std::vector<Adapter> adapters;
  try {
    adapters = ipv4_adapters();
  } catch (...) {  // nothing may leave a Win32 call
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // The no-adapter case is returned before the buffer is checked, so *pOutBufLen is left unchanged
  // then.
  if (adapters.empty()) return ERROR_NO_DATA;
  // Each adapter takes one IP_ADAPTER_INFO, so three adapters need three times its size.
  ULONG needed = static_cast<ULONG>(adapters.size() * sizeof(IP_ADAPTER_INFO));
  if (!pAdapterInfo || *pOutBufLen < needed) {
    *pOutBufLen = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    fill_record(pAdapterInfo[i], adapters[i]);
    // Next links the records in place inside the caller's buffer, and null ends the list.
    // *pOutBufLen is not changed on success.
    pAdapterInfo[i].Next = i + 1 < adapters.size() ? &pAdapterInfo[i + 1] : nullptr;
  }
  return ERROR_SUCCESS;
}
