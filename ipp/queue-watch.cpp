// The spooler questions behind the queue list and each queue's state.
#include "ipp/queue-watch.h"

#include <cstring>

#include "ipp/printer-reasons.h"
#include "platform/base/error-messages.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"

namespace orvena::ipp {

namespace {

// A job waiting for an answer is among the first few of its queue.
constexpr DWORD kJobsLooked = 8;

// Builds "what failed (error N: text)" from GetLastError and drops the ": text" part when
// system_message_text gives null. It has to run straight after the failing call, before any other
// call can change the last error.
std::string failure(const std::string& what) {
  const DWORD code = GetLastError();
  const char* text = system_message_text(code);
  return what + " failed (error " + std::to_string(code) + (text ? std::string(": ") + text : std::string()) + ")";
}

// Reasons are bit flags, so OR joins them; callers cast the int back to pappl_preason_t.
int add_reasons(pappl_preason_t a, pappl_preason_t b) { return static_cast<int>(a) | static_cast<int>(b); }

// The first EnumJobsW call passes no buffer and only learns the size; needed 0 returns with the
// reasons left as they were. Jobs 0 to 7 are listed, and each status text adds its reasons, so one
// job at "error 11" and one at "switched-off" give media-empty and offline together.
void read_job_reasons(HANDLE printer, QueueState& queue) {
  DWORD needed = 0, count = 0;
  EnumJobsW(printer, 0, kJobsLooked, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return;
  std::vector<BYTE> buffer(needed);
  if (!EnumJobsW(printer, 0, kJobsLooked, 1, buffer.data(), needed, &needed, &count)) return;
  const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (jobs[i].pStatus)
      queue.reasons = static_cast<pappl_preason_t>(
          add_reasons(queue.reasons, reasons_from_job_text(utf16_to_utf8(jobs[i].pStatus))));
}

// A printer-data value of at least size bytes; false when the printer did not answer.
bool read_value(HANDLE printer, const char16_t* name, void* data, DWORD size) {
  // got must reach size, so a shorter value counts as no answer instead of being read half filled.
  DWORD type = 0, got = 0;
  return GetPrinterDataW(printer, name, &type, static_cast<LPBYTE>(data), size, &got) == ERROR_SUCCESS && got >= size;
}

void read_printer_state(HANDLE printer, QueueState& queue) {
  // serial starts zeroed and is compared over 7 bytes only, so it needs no terminator.
  char serial[8] = {};
  if (!read_value(printer, u"SerialNumber", serial, sizeof serial)) return;  // no monitor answers here
  // A serial of all F's marks a printer that did not answer: offline, and nothing more is read.
  if (std::memcmp(serial, "FFFFFFF", 7) == 0) {
    queue.reasons = static_cast<pappl_preason_t>(add_reasons(queue.reasons, PAPPL_PREASON_OFFLINE));
    return;
  }
  if (std::memcmp(serial, "FFFFFFE", 7) == 0) return;  // busy: its job tells
  std::uint32_t status = kStatusUnknown;
  // A failed read falls back to kStatusUnknown, which maps to offline, so a printer that gave its
  // serial but no status still shows as off line.
  if (!read_value(printer, u"Status", &status, sizeof status)) status = kStatusUnknown;
  queue.reasons = static_cast<pappl_preason_t>(add_reasons(queue.reasons, reasons_from_led_status(status)));
  BYTE rfid[3] = {};
  if (!read_value(printer, u"RFID", rfid, sizeof rfid) || rfid[0] != 1) return;  // also refills the counters
  queue.has_ribbon_tag = true;
  std::uint32_t supplies[2] = {};
  // supplies[0] is the total and supplies[1] what is left: 1000 and 250 give 25. A failed read
  // keeps ribbon_level at -1 while has_ribbon_tag is already set.
  if (read_value(printer, u"RFID_supplies", supplies, sizeof supplies))
    queue.ribbon_level = ribbon_level(supplies[0], supplies[1]);
}

}  // namespace

bool read_queue_states(bool ask_printers, std::vector<QueueState>& queues, std::string& error) {
  // Cleared first, so a failure hands back an empty list.
  queues.clear();
  DWORD needed = 0, count = 0;
  // Sizing call with no buffer; the count it gives is not used.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed != 0 && !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) {
    error = failure("listing the spooler's queues");
    return false;
  }
  // needed 0 with the last error at success or insufficient buffer just means no queues; any other
  // last error is a failure.
  if (needed == 0 && GetLastError() != ERROR_SUCCESS && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    error = failure("listing the spooler's queues");
    return false;
  }
  // The PRINTER_INFO_2W records sit at the start of buffer and their strings point into it, so
  // buffer has to outlive the loop.
  const auto* infos = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    QueueState queue;
    queue.name = utf16_to_utf8(infos[i].pPrinterName);
    queue.reasons = reasons_from_queue_status(infos[i].Status);
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    // A queue that cannot be opened is still listed, with its spooler status bits only.
    if (OpenPrinterW(infos[i].pPrinterName, &printer, &defaults)) {
      // A queue with jobs is judged by its job texts and its printer is not asked; an idle queue
      // asks the printer only when ask_printers is true.
      if (infos[i].cJobs > 0)
        read_job_reasons(printer, queue);
      else if (ask_printers)
        read_printer_state(printer, queue);
      ClosePrinter(printer);
    }
    queues.push_back(std::move(queue));
  }
  return true;
}

}  // namespace orvena::ipp
