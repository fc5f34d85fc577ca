// The handshake with the chip-encoding plug-in: its three named events, the start
// signal and the wait for its answer.
#include <string>

#include "langmon/langmon-private.h"
#include "platform/kernel/kernel.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {
// The wait for the plug-in's answer, in milliseconds: ten seconds before the handshake reports a
// timeout.
constexpr DWORD kChipTimeout = 10000;

// Closes whichever of the three events is open and nulls each slot, so it serves both a set opened
// only in part and the end of a handshake.
void close_chip_events(IniPort* port) {
  for (HANDLE& event : port->chip_events) {
    if (event) CloseHandle(event);
    event = nullptr;
  }
}
}  // namespace

// Events are named after the current job's printer, or the port's when no job is current; any one
// missing closes those already opened and reports missing.
ChipOutcome chip_handshake(IniPort* port) {
  const IniJob* job = current_job(port);
  const std::u16string printer = job ? job->printer_name : port->printer_name;
  const char16_t* suffixes[] = {u"_chip_eve_in", u"_chip_eve_out_ok", u"_chip_eve_out_ko"};
  for (int i = 0; i < 3; ++i) {
    std::u16string name = u"Global\\" + printer + suffixes[i];
    port->chip_events[i] = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!port->chip_events[i]) {
      close_chip_events(port);
      return ChipOutcome::missing;
    }
  }
  HANDLE in = port->chip_events[0];
  // Both outcome events are reset before the in event is set, so a signal left from an earlier
  // card is not read as this card's answer.
  bool ok = ResetEvent(port->chip_events[1]) && ResetEvent(port->chip_events[2]);
  if (ok && !SetEvent(in)) {
    dbg_error("SetEvent_hEveIn", 0);
    ok = false;
  }
  if (!ok) {
    close_chip_events(port);
    return ChipOutcome::other;
  }
  ChipOutcome outcome;
  // Only slots 1 and 2 (ok, ko) are waited on; if both are signalled, the lower index, ok, wins.
  // The events are closed whatever the outcome.
  switch (WaitForMultipleObjects(2, &port->chip_events[1], FALSE, kChipTimeout)) {
    case WAIT_OBJECT_0: outcome = ChipOutcome::success; break;
    case WAIT_OBJECT_0 + 1: outcome = ChipOutcome::failure; break;
    case WAIT_TIMEOUT: outcome = ChipOutcome::timeout; break;
    default: outcome = ChipOutcome::other; break;
  }
  close_chip_events(port);
  return outcome;
}

}  // namespace orvena::langmon
