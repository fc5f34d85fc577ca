// Printer presence: the poller thread (every 5 s, idle open ports only) and
// get_ip_address, which finds a port's printer by its network name (model prefix +
// serial number), tracks its address and sets its queues on or off line.
#include <cstdio>
#include <cstring>

#include "platform/base/wide-string.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

namespace {

constexpr DWORD kPollPeriodMs = 5000;
constexpr int kHostNameMax = 15;
// The time Shutdown gives the lookup under way (up to three names of 3 s each) to end.
constexpr DWORD kPollerStopWaitMs = 15000;
const char* const kModelPrefixes[] = {"SOLVANTA", "QIRA", "K42X"};

HANDLE g_poller = nullptr;
HANDLE g_stop = nullptr;

DWORD poller_thread(LPVOID) {
  dbg_print("<158015>PollerThread() started\n");
  for (;;) {
    ULONGLONG start = GetTickCount64();
    for (IniPort* port = g_table.ports; port; port = port->next) {
      if (WaitForSingleObject(g_stop, 0) == WAIT_OBJECT_0) return 0;  // shutting down
      if (!port->in_use) get_ip_address(port);
    }
    ULONGLONG elapsed = GetTickCount64() - start;
    DWORD rest = elapsed >= kPollPeriodMs ? 0 : static_cast<DWORD>(kPollPeriodMs - elapsed);
    if (WaitForSingleObject(g_stop, rest) == WAIT_OBJECT_0) return 0;
  }
}

// Prefix + serial number, cut at the 15 characters a host name may have.
struct HostName {
  char text[kHostNameChars];
};
HostName host_name(const char* prefix, const char* serial) {
  HostName host;
  std::snprintf(host.text, sizeof host.text, "%s%s", prefix, serial);
  host.text[kHostNameMax] = '\0';
  return host;
}

}  // namespace

BOOL poller_start() {
  if (g_poller) return TRUE;
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_stop) return FALSE;
  g_poller = CreateThread(nullptr, 0, poller_thread, nullptr, 0, nullptr);
  if (!g_poller) {
    CloseHandle(g_stop);
    g_stop = nullptr;
    return FALSE;
  }
  return TRUE;
}

void poller_stop() {
  if (!g_poller) return;
  SetEvent(g_stop);
  WaitForSingleObject(g_poller, kPollerStopWaitMs);
  CloseHandle(g_poller);
  CloseHandle(g_stop);
  g_poller = nullptr;
  g_stop = nullptr;
}

BOOL get_ip_address(IniPort* port) {
  if (!port->open) return FALSE;
  dbg_print("<DD0099>get_ip_address(%ws)\n", port->port_name);

  // Name lookups and pings take seconds; they run outside the critical section so
  // that the other ports' jobs never wait for them.
  char serial[kPortNameChars];
  port_serial(port, serial, sizeof serial);
  char model[kRememberedNameChars];
  EnterCriticalSection(&g_section);
  narrow_low_bytes(model, sizeof model, port->remembered_name);
  LeaveCriticalSection(&g_section);

  char address[kIpAddressChars];
  char name[kHostNameChars];
  BOOL answered = FALSE;
  const char* resolved_prefix = nullptr;
  if (model[0]) {
    answered = ping(host_name(model, serial).text, address, sizeof address, name, sizeof name);
  } else {
    for (const char* prefix : kModelPrefixes) {
      answered = ping(host_name(prefix, serial).text, address, sizeof address, name, sizeof name);
      if (answered || name[0]) {
        resolved_prefix = prefix;
        break;
      }
    }
  }

  // The queues' status goes to the spooler after the critical section is left too.
  bool status_changed = true;
  EnterCriticalSection(&g_section);
  if (resolved_prefix) {
    // Later lookups try this printer's model only.
    int i = 0;
    for (; resolved_prefix[i] && i < kRememberedNameChars - 1; ++i)
      port->remembered_name[i] = static_cast<BYTE>(resolved_prefix[i]);
    port->remembered_name[i] = 0;
  }
  if (answered) {
    if (!port->ip_address[0]) {
      dbg_print("<DD0099>Printer %s switched ON\n", name);
      std::snprintf(port->ip_address, sizeof port->ip_address, "%s", address);
    } else if (std::strcmp(port->ip_address, address) != 0) {
      dbg_print("<FF0000>Printer %s changed its IP: %s->%s\n", name, port->ip_address, address);
      std::snprintf(port->ip_address, sizeof port->ip_address, "%s", address);
    } else {
      status_changed = false;
    }
  } else if (port->ip_address[0]) {
    dbg_print("<DD0099>Printer %ws switched OFF\n", port->remembered_name);
    port->ip_address[0] = '\0';
  } else {
    status_changed = false;
  }
  LeaveCriticalSection(&g_section);
  if (status_changed) set_port_status(port->port_name, answered ? kPortStatusOnline : kPortStatusOffline);
  return answered;
}

}  // namespace orvena::kpx
