// A port's documents: StartDocPort (job record, copies, the cards already printed,
// the tray application's alert, the lower StartDocPort), EndDocPort (ENDJOB, final
// status text, copies and restart, a job kept while the printer is away) and the end
// of a job in the spooler.
#include <algorithm>
#include <new>
#include <string>

#include "cardlang/error-messages.h"
#include "langmon/dialogue-events.h"
#include "langmon/langmon-private.h"
#include "platform/base/format.h"
#include "platform/base/wide-string.h"
#include "platform/kernel/kernel.h"
#include "trace/trace.h"

namespace orvena::langmon {

namespace {

constexpr DWORD kDoneWritingTimeout = 5000;
constexpr DWORD kEndDocDelay = 400;
constexpr char kEndJob[] = "\x1b" "ENDJOB\r";
// JOB_CONTROL_* of the spooler, as SendJobLastPageEjected and EndDocPort use them.
constexpr DWORD kJobControlRestart = 4;
constexpr DWORD kJobControlDelete = 5;
constexpr DWORD kJobControlLastPageEjected = 7;

struct DocInfo1 {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

IniJob* create_job(DWORD job_id, const WCHAR* printer_name, const WCHAR* document_name) {
  auto* job = new (std::nothrow) IniJob{};
  if (!job) return nullptr;
  job->job_id = job_id;
  wide_copy(job->printer_name, kNameCapacity, printer_name);
  wide_copy(job->document_name, kNameCapacity, document_name ? document_name : u"");
  return job;
}

// Sets the tray application's alert event of the printer, when it exists.
void signal_alert(const WCHAR* printer_name) {
  std::u16string name = orvena::dialogue::dialogue_event_name(printer_name, orvena::dialogue::DialogueEvent::alert);
  HANDLE alert = OpenEventW(orvena::dialogue::kDialogueEventAccess, FALSE, name.c_str());
  if (alert) {
    SetEvent(alert);
    CloseHandle(alert);
    dbg_print("<B75727>\"%ws\" signalled\n", name.c_str());
  } else {
    dbg_error("OpenEvent", 0);
    dbg_print("<B75727>\"%ws\" NOT signalled (Printer Manager missing)!\n", name.c_str());
  }
}

double seconds_since(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Ends the job with this id and every job behind it in the spooler.
void send_job_last_page_ejected(IniPort* port, DWORD job_id) {
  enter_spooler_semaphore();
  check_in_spooler_semaphore();
  IniJob** link = &port->jobs;
  while (*link && (*link)->job_id != job_id) link = &(*link)->next;
  IniJob* taken = *link;
  if (!taken) dbg_print("<FF0000>SendJobLastPageEjected(): job %d not found\n", static_cast<int>(job_id));
  *link = nullptr;
  leave_spooler_semaphore();
  while (taken) {
    IniJob* next = taken->next;
    if (port->keep_job) {
      port->keep_job = 0;  // restarted by the spooler: it stays
    } else {
      dbg_print("<B75727>SendJobLastPageEjected(): pIniPort %x\n", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(port)));
      if (!job_control(taken, kJobControlLastPageEjected)) dbg_error("SetJob_JOB_CONTROL_LAST_PAGE_EJECTED", 0);
      if (!job_control(taken, kJobControlDelete)) dbg_error("SetJob_JOB_CONTROL_DELETE", 0);
      port->skip_cards = 0;
    }
    close_job_printer(taken);
    delete taken;
    taken = next;
  }
}

}  // namespace

BOOL StartDocPort(HANDLE handle, LPWSTR printer_name, DWORD job_id, DWORD level, LPBYTE doc_info) {
  IniPort* port = port_from_handle(handle);
  if (!port || !doc_info || !printer_name || !*printer_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000>StartDocPort(): ko1\n");
    return FALSE;
  }
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    dbg_print("<FF0000>StartDocPort(): ko2\n");
    return FALSE;
  }
  if (port->flags & kPortInDocument) {
    SetLastError(ERROR_BUSY);
    dbg_print("<FF0000>StartDocPort(): ko3\n");
    return FALSE;
  }
  const auto* info = reinterpret_cast<const DocInfo1*>(doc_info);
  QueryPerformanceCounter(&port->job_start);
  dbg_print("<b>StartDocPort(\"%ws\" on \"%ws\", job id %d, level %d)\n", info->pDocName, printer_name,
            static_cast<int>(job_id), static_cast<int>(level));
  port->aborting_writes = 0;
  port->pending_data = 0;
  port->held_header.clear();
  if (port->remaining_copies == 0) port->current_card = 0;

  DWORD result = 0;
  IniJob* job = create_job(job_id, printer_name, info->pDocName);
  if (!job) {
    dbg_print("<FF0000>AllocSplMem() ko!\n");
    result = orvena::cardlang::kErrSystem;
  } else if (!open_job_printer(job)) {
    dbg_print("<FF0000>Orvenalang: OpenPrinter failed, last error %d\n", GetLastError());
    result = orvena::cardlang::kErrSpooler;
  }
  if (job && result == 0) {
    if (port->remaining_copies != 0) {
      dbg_print("\tremaining copies: %d\n", static_cast<int>(port->remaining_copies));
    } else {
      LONG copies = 1, printed = 0;
      if (!job_copies(job, &copies, &printed)) {
        dbg_error("GetJob", 0);
        copies = 1;
      }
      port->remaining_copies = copies;
      dbg_print("\trequested copies: %d\n", static_cast<int>(copies));
      // A job cut off earlier (the spooler restarted, the printer went away) goes
      // on after the cards that already left the printer.
      if (printed > port->skip_cards) {
        port->skip_cards = printed;
        dbg_print("\tresuming after card %d\n", static_cast<int>(printed));
      }
    }
    if (port->remaining_copies > 1) port->keep_job = 1;
  }
  signal_alert(printer_name);

  bool listed = false;
  bool lower_started = false;
  if (!lower_start_doc(port, printer_name, job_id, level, doc_info)) {
    dbg_print("<FF0000>\tPort Monitor returns KO, error %d\n", GetLastError());
    result = orvena::cardlang::kErrSpooler;
  } else {
    lower_started = true;
    port->flags |= kPortInDocument;
    if (job) {
      enter_spooler_semaphore();
      if (port->jobs) dbg_print("<FF0000>MORE THAN ONE JOB IN PORT???\n");
      job->next = port->jobs;
      port->jobs = job;
      listed = true;
      leave_spooler_semaphore();
    }
    if (WaitForSingleObject(port->done_writing, kDoneWritingTimeout) == WAIT_TIMEOUT)
      dbg_print("<FF0000>DoneWriting event TIMEOUT!!!\n");
  }
  if (job) job->first_write_pending = 1;
  port->aborting_writes = result;
  dbg_print("return %s\n", result == orvena::cardlang::kErrSpooler ? "FALSE" : "TRUE");
  if (result == orvena::cardlang::kErrSpooler && lower_started) {
    // The spooler does not end a document whose start failed: undo the start here,
    // or the port would stay in a document and refuse every later job.
    lower_end_doc(port);
    port->flags &= ~kPortInDocument;
    if (listed) {
      enter_spooler_semaphore();
      port->jobs = job->next;
      leave_spooler_semaphore();
      listed = false;
    }
    SetEvent(port->done_writing);
  }
  if (job && !listed) {
    close_job_printer(job);
    delete job;
  }
  if (result == orvena::cardlang::kErrSpooler) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL EndDocPort(HANDLE handle) {
  IniPort* port = port_from_handle(handle);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000><b>EndDocPort()</b>: invalid hPort\n");
    return FALSE;
  }
  IniJob* job = current_job(port);
  if (!job) {
    dbg_print("<FF0000><b>EndDocPort()</b>: no jobs?\n");
    // A document whose job record could not be made still ends on the lower port,
    // so that the port takes the next document.
    if (port->flags & kPortInDocument) {
      lower_end_doc(port);
      port->flags &= ~kPortInDocument;
      SetEvent(port->done_writing);
    }
    return FALSE;
  }
  DWORD e = port->aborting_writes;
  dbg_print("<b>EndDocPort(job id %d)\n", static_cast<int>(job->job_id));
  dbg_print("\tsending ENDJOB\n");
  port->operation = OP_QUERY;
  port->status_request = 0;  // a flag left by a stopped job would add St behind ENDJOB
  DWORD end_result = send_text_command(port, kEndJob, e == 0);
  if (e == 0) e = end_result;
  // A job stopped by an error may leave its card inside, where the next feed would run into it.
  if (e != 0) eject_card_left(port);
  dbg_print("<DD0099>\tjob total time: %f seconds\n", seconds_since(port->job_start));
  if (!clear_port_status(port)) {
    dbg_print("<FF0000>pjlmon: SetPort failed\n");
    if (e == 0) e = orvena::cardlang::kErrSpooler;
  }
  if (e == 0) {
    set_job_status_text(port, "card printed without errors");
  } else if (port->aborting_writes == 0) {
    char text[kStatusTextCapacity];
    std::string message = message_text(e);
    win_snprintf(text, sizeof text, "error %d: %s", static_cast<int>(e), message.c_str());
    set_job_status_text(port, text);
  }
  Sleep(kEndDocDelay);
  if (!lower_end_doc(port)) {
    dbg_print("<FF0000>\tPort Monitor returns KO, error %d\n", GetLastError());
    if (e == 0) e = orvena::cardlang::kErrSpooler;
  }
  port->remaining_copies -= 1;
  if (port->aborting_writes == orvena::cardlang::kErrSwitchedOff) {
    // The printer went away (switched off, unplugged): the job is not over. It stays
    // in the spooler, which keeps it until the printer is back, and resumes after the
    // cards that left the printer.
    // Its copies are counted again from the device mode; the cards printed count on
    // through the copies, so the skip covers the copies already done too.
    port->skip_cards = std::max<LONG>(port->skip_cards, port->current_card - 1);
    port->remaining_copies = 0;
    port->keep_job = 1;
    dbg_print("\tprinter switched off: job kept, resuming after card %d\n", static_cast<int>(port->skip_cards));
    if (!job_control(job, kJobControlRestart)) dbg_error("SetJob_restart", 0);
  } else if (port->remaining_copies > 0 && !job_control(job, kJobControlRestart)) {
    dbg_error("SetJob_restart", 0);
  }
  if (port->remaining_copies < 0) port->remaining_copies = 0;
  send_job_last_page_ejected(port, job->job_id);
  port->flags &= ~kPortInDocument;
  SetEvent(port->done_writing);
  dbg_print("\treturn %s\n", e == orvena::cardlang::kErrSpooler ? "FALSE" : "TRUE");
  if (e == orvena::cardlang::kErrSpooler) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace orvena::langmon
