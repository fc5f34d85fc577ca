// The monitor's calls on the spooler: the job's status text and cards printed, the
// queue's printer status, the job's printer handle, its copy count, job control and
// the port status.
#include <algorithm>
#include <cstring>
#include <string>

#include "langmon/langmon-private.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {
// Fixed size of the level-1 job buffers. A record that does not fit makes GetJobW fail, which
// callers treat as any other failure.
constexpr DWORD kJobInfoBufferSize = 1000;
// Not const, because PRINTER_DEFAULTSW takes a non-const datatype pointer.
WCHAR kRawDatatype[] = u"RAW";

// The current job at level 1 in the caller's buffer.
bool read_job_1(IniPort* port, BYTE (&buffer)[kJobInfoBufferSize], JOB_INFO_1W** info) {
  IniJob* job = current_job(port);
  DWORD needed = 0;
  // False when there is no current job or GetJobW fails. On success, info points into the caller's
  // buffer and is valid only while that buffer lives.
  if (!job || !GetJobW(job->printer, job->job_id, 1, buffer, sizeof buffer, &needed)) return false;
  *info = reinterpret_cast<JOB_INFO_1W*>(buffer);
  return true;
}

bool open_raw(const WCHAR* printer_name, HANDLE* printer) {
  // Opens the printer with the RAW datatype and full access.
  PRINTER_DEFAULTSW defaults{kRawDatatype, nullptr, PRINTER_ALL_ACCESS};
  return OpenPrinterW(printer_name, printer, &defaults);
}
}  // namespace

// Reads the job's level-1 record, lets `edit` change it and writes it back; the
// labels name the failing call in the trace. False when nothing was written.
template <typename Edit>
bool rewrite_job(IniJob* job, const char* get_label, const char* set_label, Edit edit) {
  alignas(JOB_INFO_1W) BYTE buffer[kJobInfoBufferSize];
  DWORD needed = 0;
  if (!GetJobW(job->printer, job->job_id, 1, buffer, sizeof buffer, &needed)) {
    dbg_error(get_label, 0);
    return false;  // writing back a record that was not read would clear the job's fields
  }
  // The edit changes fields in place. Any string it stores points to the caller's memory, which
  // must last through SetJobW.
  edit(*reinterpret_cast<JOB_INFO_1W*>(buffer));
  // Command 0 writes the level-1 record without any job-control action.
  if (SetJobW(job->printer, job->job_id, 1, buffer, 0)) return true;
  dbg_error(set_label, 0);
  return false;
}

void set_job_status(IniPort* port, const WCHAR* text) {
  IniJob* job = current_job(port);
  if (!job) {
    dbg_print("set_job_status(%ws): null pIniJob\n", text);
    return;
  }
  // The caller's text pointer is stored in the job record. A failure is only traced.
  rewrite_job(job, "GetJob_setjobstatus", "SetJob_setjobstatus",
              [&](JOB_INFO_1W& info) { info.pStatus = const_cast<LPWSTR>(text); });
  // Compares the first five characters with "error" to pick the trace colour. A shorter text fails
  // at its terminating 0, before any later character is read.
  const bool is_error = text[0] == u'e' && text[1] == u'r' && text[2] == u'r' && text[3] == u'o' && text[4] == u'r';
  dbg_print("%s<i>set_job_status(%ws)\n", is_error ? "<FF0000>" : "", text);
}

void set_job_status_text(IniPort* port, const char* text) {
  // The narrow text is widened before it is written to the job.
  std::u16string wide = widen_bytes(text);
  set_job_status(port, wide.c_str());
}

void set_port_status(const WCHAR* printer_name, DWORD status) {
  // A null printer name is only traced.
  if (!printer_name) {
    dbg_print("<FF0000>set_port_status(%x): bad read pointer\n", 0u);
    return;
  }
  HANDLE printer = nullptr;
  if (!open_raw(printer_name, &printer)) {
    dbg_error("OpenPrinter_set_port_status", 0);
    return;
  }
  // Level 6 carries only the status, so nothing else about the printer changes.
  PRINTER_INFO_6 info{status};
  if (!SetPrinterW(printer, 6, reinterpret_cast<LPBYTE>(&info), 0)) dbg_error("SetPrinter", 0);
  if (!ClosePrinter(printer)) dbg_error("ClosePrinter", 0);
}

void mark_port_offline(IniPort* port) {
  // The critical section keeps the flag and the spooler status changing together, so off-line and
  // online updates from different threads cannot interleave.
  EnterCriticalSection(&g_port_status_lock);
  port->flags |= kPortOffline;
  set_port_status(port->printer_name, kPrinterStatusOffline);
  LeaveCriticalSection(&g_port_status_lock);
}

void mark_port_online(IniPort* port, bool only_if_offline) {
  EnterCriticalSection(&g_port_status_lock);
  // With only_if_offline true, nothing happens unless the off-line flag is set; false forces the
  // normal status every time.
  if (!only_if_offline || (port->flags & kPortOffline)) {
    port->flags &= ~kPortOffline;
    set_port_status(port->printer_name, kPrinterStatusNormal);
  }
  LeaveCriticalSection(&g_port_status_lock);
}

bool open_job_printer(IniJob* job) { return open_raw(job->printer_name, &job->printer); }

void close_job_printer(IniJob* job) {
  if (job->printer) ClosePrinter(job->printer);
  job->printer = nullptr;
}

void set_job_cards_printed(IniPort* port, LONG cards) {
  IniJob* job = current_job(port);
  if (!job) return;
  if (rewrite_job(job, "GetJob_cardsprinted", "SetJob_cardsprinted",
                  [&](JOB_INFO_1W& info) { info.PagesPrinted = static_cast<DWORD>(cards); }))
    dbg_print("<i>cards printed: %d\n", static_cast<int>(cards));
}

bool job_copies(IniJob* job, LONG* copies, LONG* printed) {
  DWORD needed = 0;
  // The first call only learns the needed size. A size of 0 is taken as failure.
  GetJobW(job->printer, job->job_id, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::string buffer(needed, '\0');
  auto* bytes = reinterpret_cast<LPBYTE>(buffer.data());
  if (!GetJobW(job->printer, job->job_id, 2, bytes, needed, &needed)) return false;
  const auto* info = reinterpret_cast<const JOB_INFO_2W*>(bytes);
  *copies = info->pDevMode && info->pDevMode->dmCopies > 0 ? info->pDevMode->dmCopies : 1;
  *printed = static_cast<LONG>(std::min<DWORD>(info->PagesPrinted, 0x7FFFFFFF));
  return true;
}

// Level 0 sends only the command, with no record.
bool job_control(IniJob* job, DWORD command) { return SetJobW(job->printer, job->job_id, 0, nullptr, command); }

bool clear_port_status(IniPort* port) {
  // Level 3 with all fields zero or null resets the port's status, text and severity.
  PORT_INFO_3W info{0, nullptr, 0};
  return SetPortW(nullptr, port->port_name, 3, reinterpret_cast<LPBYTE>(&info));
}

void restart_after_retry(IniPort* port, const char* label) {
  // For example, current_card 3 gives skip_cards 2, and current_card 0 or 1 gives 0.
  port->skip_cards = std::max<LONG>(port->current_card - 1, 0);
  port->keep_job = 1;
  IniJob* job = current_job(port);
  if (job && !job_control(job, JOB_CONTROL_RESTART)) dbg_error(label, 0);
}

std::u16string job_user_name(IniPort* port) {
  alignas(JOB_INFO_1W) BYTE buffer[kJobInfoBufferSize];
  JOB_INFO_1W* info = nullptr;
  // Returns an empty name when there is no job, the read fails or the record has no user name.
  if (!read_job_1(port, buffer, &info) || !info->pUserName) return {};
  return info->pUserName;
}

bool job_deleted(IniPort* port) {
  alignas(JOB_INFO_1W) BYTE buffer[kJobInfoBufferSize];
  JOB_INFO_1W* info = nullptr;
  // Either the deleting or the deleted status bit counts as deleted.
  if (read_job_1(port, buffer, &info)) return (info->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) != 0;
  // A job the spooler no longer knows was deleted; any other failure says nothing.
  return current_job(port) && GetLastError() == ERROR_INVALID_PARAMETER;
}

}  // namespace orvena::langmon
