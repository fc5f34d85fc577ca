// The instant lower port and its port record.
#include "langmon/tests/instant-port.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/spooler/winsplp.h"

namespace langmon_test {

namespace {

WCHAR g_port_name[] = u"USB001";
WCHAR g_printer_name[] = u"Instant";

// Hands back a non-null placeholder handle; the other callbacks ignore the handle they are given.
BOOL instant_open(LPWSTR, PHANDLE handle) {
  *handle = reinterpret_cast<HANDLE>(1);
  return TRUE;
}
BOOL instant_start(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) { return TRUE; }
BOOL instant_write(HANDLE, LPBYTE, DWORD size, LPDWORD written) {
  *written = size;
  return TRUE;
}
// Every read yields the one byte 0x06, whatever size was asked for.
BOOL instant_read(HANDLE, LPBYTE buffer, DWORD, LPDWORD read) {
  buffer[0] = 0x06;
  *read = 1;
  return TRUE;
}
BOOL instant_close(HANDLE) { return TRUE; }
BOOL instant_timeouts(HANDLE, LPCOMMTIMEOUTS, DWORD) { return TRUE; }

// Callbacks not assigned here stay null, because t is value-initialised.
MONITOR g_instant_lower = [] {
  MONITOR t{};
  t.pfnOpenPort = instant_open;
  t.pfnStartDocPort = instant_start;
  t.pfnWritePort = instant_write;
  t.pfnReadPort = instant_read;
  t.pfnClosePort = instant_close;
  t.pfnSetPortTimeOuts = instant_timeouts;
  return t;
}();

}  // namespace

void attach_monitor_once() {
  // The function-local static runs the setenv and the attach only on the first call, even from
  // several threads; the namespace is set first so the attach uses the per-process name.
  static const bool attached = [] {
    setenv("ORVENA_NS", ("lminstant" + std::to_string(getpid())).c_str(), 1);
    orvena::langmon::monitor_process_attach();
    return true;
  }();
  (void)attached;
}

// The port record points at the static name arrays above; port_ is freed in the destructor.
InstantPort::InstantPort() : port_(new orvena::langmon::IniPort{}) {
  attach_monitor_once();
  port_->signature = orvena::langmon::kPortSignature;
  port_->port_name = g_port_name;
  port_->printer_name = g_printer_name;
  port_->lower = &g_instant_lower;
  // Auto-reset, not signalled, unnamed.
  port_->switched_off = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

InstantPort::~InstantPort() {
  CloseHandle(port_->switched_off);
  delete port_;
}

// Clears only the per-job counters and held header; names, lower port and event stay.
void InstantPort::reset() {
  port_->current_card = 0;
  port_->skip_cards = 0;
  port_->pending_data = 0;
  port_->remaining_copies = 0;
  port_->held_header.clear();
}

}  // namespace langmon_test
