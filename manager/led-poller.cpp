// The poller of a printer condition that needs the user (cover open, no ribbon, a
// hopper empty or full, a ribbon not allowed, off line): it closes the status pop-up
// when the condition changes, shows the new one, and ends when the printer is ready,
// in a condition told once, or unreachable.
#include <cstdlib>

#include "manager/popups.h"
#include "manager/printer-channel.h"
#include "manager/spooler-thread.h"
#include "trace/trace.h"

namespace {

constexpr DWORD kPollMs = 200;

struct PollerStart {
  SpoolerThread* watcher;
  WCHAR printer[128];
};

bool ends_following(int status) {
  return status == 0 || status == 1 || status == 6 || status == 7 || status == 8 || status == 10 || status == 11;
}

}  // namespace

bool start_led_poller(SpoolerThread* watcher, const WCHAR* printer) {
  auto* start = new PollerStart{watcher, {}};
  copy_record_text(start->printer, printer);
  if (watcher->start_thread(led_poller, start)) return true;
  delete start;
  return false;
}

DWORD WINAPI led_poller(LPVOID parameter) {
  auto* start = static_cast<PollerStart*>(parameter);
  SpoolerThread* watcher = start->watcher;
  dbg_print("<158015>started led_poller thread for printer \"%ws\"...\n", start->printer);
  bool first = true;
  int remembered = 0;
  while (watcher->pause(kPollMs)) {
    int status = kStatusUnknown;
    const bool reachable = get_printer_state(start->printer, &status, nullptr) != kPrinterOffline;
    if (first) {
      remembered = status;
      first = false;
    }
    if (reachable && status == remembered) continue;
    WCHAR watched[128];
    watcher->watched_printer(watched);
    watcher->send_popup(new_job_record(kErrorEnd, watched[0] ? watched : start->printer));
    if (!reachable) break;
    remembered = status;
    if (ends_following(status)) break;
    JobRecord next = new_job_record(kJobEnd, watched[0] ? watched : start->printer);
    next->error = static_cast<std::uint32_t>(status);
    watcher->send_popup(next);
  }
  dbg_print("<158015>exiting led_poller thread...\n");
  delete start;
  return 0;
}
