// The spooler watcher's loop: the printers' alert events, the watched printer's answer
// events, and its job change notifications turned into records.
#include "manager/spooler-thread.h"

#include <QMetaObject>

#include <cstdlib>
#include <cstring>

#include "langmon/dialogue-events.h"
#include "manager/popups.h"
#include "manager/printer-channel.h"
#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/threads.h"
#include "platform/spooler/winspool.h"
#include "platform/winui/winuser.h"
#include "trace/trace.h"

using orvena::dialogue::DialogueEvent;

namespace {

// Waits of the watcher: 4 s when no card printer is listed or the watched one cannot be opened, 60
// s at most for an alert before the list is read again, 5 s after a followed printer's
// notifications end, and 10 s per thread in the destructor.
constexpr DWORD kEmptyListPauseMs = 4000;
constexpr DWORD kAlertWaitMs = 60000;
constexpr DWORD kReloopPauseMs = 5000;
constexpr DWORD kStopWaitMs = 10000;
// At most ten alert events are waited on; with the stop event that makes eleven handles, under the
// 64 that WaitForMultipleObjects accepts.
constexpr int kMaxAlerts = 10;

// Parallel to kChangeBits: entry i names bit i, for the trace only.
const char* const kChangeNames[] = {"PRINTER_CHANGE_ADD_JOB", "PRINTER_CHANGE_SET_JOB", "PRINTER_CHANGE_DELETE_JOB",
                                    "PRINTER_CHANGE_WRITE_JOB"};
constexpr DWORD kChangeBits[] = {PRINTER_CHANGE_ADD_JOB, PRINTER_CHANGE_SET_JOB, PRINTER_CHANGE_DELETE_JOB,
                                 PRINTER_CHANGE_WRITE_JOB};
constexpr DWORD kJobChanges =
    PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_SET_JOB | PRINTER_CHANGE_DELETE_JOB | PRINTER_CHANGE_WRITE_JOB;
// Notification flags other than zero and this value are only traced; the entries are still read.
constexpr DWORD kNotifyFlagsExpected = 0x20000;

// Thread entry: the parameter is the SpoolerThread that start_thread was given.
DWORD WINAPI watcher_main(LPVOID watcher) {
  static_cast<SpoolerThread*>(watcher)->run();
  return 0;
}

// Also nulls the handle, so the repeated calls close_pass makes on each pass never close one
// twice.
void close_handle(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

// A notification entry's text, cut to what its buffer holds.
std::u16string entry_text(const PRINTER_NOTIFY_INFO_DATA& entry) {
  // cbBuf counts bytes, so a 20-byte buffer holds 10 characters; the scan stops at the first zero
  // or at that count, which bounds a text that has no terminator.
  const auto* text = static_cast<const WCHAR*>(entry.NotifyData.Data.pBuf);
  if (!text) return {};
  const std::size_t capacity = entry.NotifyData.Data.cbBuf / sizeof(WCHAR);
  std::size_t length = 0;
  while (length < capacity && text[length]) ++length;
  return std::u16string(text, length);
}

// The decimal number at the seventh character of an "error" text (0 when none).
std::uint32_t error_number(const WCHAR* text) {
  std::uint32_t number = 0;
  std::size_t length = 0;
  while (text[length]) ++length;
  // Characters from index 6 are read while they are digits, so "error 123" gives 123, with the
  // space at index 5. At most nine digits are taken, which keeps the number below 2^32.
  for (std::size_t i = 6; i < length && i < 15 && text[i] >= u'0' && text[i] <= u'9'; ++i)
    number = number * 10 + static_cast<std::uint32_t>(text[i] - u'0');
  return number;
}

// Byte-wise comparison that lets changed() tell a new submission time. SYSTEMTIME is eight WORDs
// with no padding between them.
bool operator==(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An empty prefix always matches. The scan stops at the first difference, so a text shorter than
// the prefix ends at its terminating zero.
bool begins_with(const WCHAR* text, const char16_t* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (*text != *prefix) return false;
  return true;
}

}  // namespace

// Manual-reset and not yet signaled: once set it stays set, so every later wait on it in pause,
// run and notification_loop returns at once.
SpoolerThread::SpoolerThread(PopUps* controller) : controller_(controller) {
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// The stop event ends the loops, WM_CLOSE goes to the detector's window if one was registered, and
// then each recorded thread gets up to 10 s. The list is swapped out under the lock so that the
// waits run without holding it.
SpoolerThread::~SpoolerThread() {
  if (stop_) SetEvent(stop_);
  if (HWND window = detector_window_.load(); window) PostMessageW(window, WM_CLOSE, 0, 0);
  std::vector<HANDLE> threads;
  {
    std::lock_guard<std::mutex> hold(threads_lock_);
    threads.swap(threads_);
  }
  for (HANDLE thread : threads) {
    if (WaitForSingleObject(thread, kStopWaitMs) != WAIT_OBJECT_0) dbg_print("<FF0000>a watcher thread did not stop\n");
    CloseHandle(thread);
  }
  close_handle(stop_);
}

// Also reports failure when the stop event could not be made, since every loop waits on it.
void SpoolerThread::start() {
  if (!stop_ || !start_thread(watcher_main, this)) dbg_error("CreateThread_SpoolerThread", 0);
}

bool SpoolerThread::start_thread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
  std::lock_guard<std::mutex> hold(threads_lock_);
  // A thread that has ended is forgotten here, so that pollers do not pile up.
  std::erase_if(threads_, [](HANDLE thread) {
    if (WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(thread);
    return true;
  });
  // The handle is kept for the destructor's wait; when creation fails nothing is recorded.
  HANDLE thread = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
  if (!thread) return false;
  threads_.push_back(thread);
  return true;
}

void SpoolerThread::set_detector_window(HWND window) { detector_window_ = window; }

// True when the full time has passed; false as soon as the stop event is set, which callers take
// as the signal to return.
bool SpoolerThread::pause(DWORD ms) { return WaitForSingleObject(stop_, ms) == WAIT_TIMEOUT; }

void SpoolerThread::send_popup(JobRecord record) { emit controller_->SetPopup(std::move(record)); }

void SpoolerThread::send_job(JobRecord record) {
  // Queued like SetPopup, so that both keep their order on the main thread.
  PopUps* controller = controller_;
  // The lambda holds its own copy of the record, so the record lives until the main thread runs
  // the lambda.
  QMetaObject::invokeMethod(
      controller, [controller, record] { controller->set_job(record); }, Qt::QueuedConnection);
}

// The copy is made under watched_lock_, so a reader never sees a name that run is halfway through
// writing.
void SpoolerThread::watched_printer(WCHAR (&out)[128]) {
  std::lock_guard<std::mutex> hold(watched_lock_);
  std::memcpy(out, watched_, sizeof out);
}

// Each record carries the name of the printer being watched at the time of the call.
JobRecord SpoolerThread::record(std::int32_t job) {
  WCHAR printer[128];
  watched_printer(printer);
  return new_job_record(job, printer);
}

// Resets everything that belongs to one pass: the change notification before the printer it was
// opened on, the controller's four answer events (replaced by nulls), the alert events and the
// per-job field cache, so nothing carries over from one printer to the next.
void SpoolerThread::close_pass() {
  if (change_) FindClosePrinterChangeNotification(change_);
  change_ = nullptr;
  if (printer_) ClosePrinter(printer_);
  printer_ = nullptr;
  const HANDLE none[kAnswerCount] = {};
  controller_->replace_answer_events(none);
  for (int i = 0; i < alert_count_; ++i) close_handle(alerts_[i]);
  alert_count_ = 0;
  seen_.clear();
}

// Each pass lists the card printers, makes an alert event for each of up to ten, and waits up to
// 60 s. The printer whose alert fires becomes the watched one and is followed until its
// notifications end; the end popups are then sent and the next pass starts after 5 s.
void SpoolerThread::run() {
  dbg_print("<158015>started SpoolerThread...\n");
  // The Plug and Play detector runs beside this loop, and the destructor waits for it like the
  // other threads.
  if (!start_thread(PNP_detector, this)) dbg_error("CreateThread_PNP_detector", 0);
  for (;;) {
    close_pass();
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
    dbg_print("relooping\n");
    PRINTER_ENTRY* list = nullptr;
    const int count = enum_card_printers(&list);
    // With no printers, or a negative count, the list is freed and the pass is retried after 4 s
    // unless stop is set.
    if (count <= 0) {
      std::free(list);
      if (!pause(kEmptyListPauseMs)) return;
      continue;
    }
    for (int i = 0; i < count && i < kMaxAlerts; ++i) {
      const std::u16string name = orvena::dialogue::dialogue_event_name(list[i].printer_name, DialogueEvent::alert);
      alerts_[i] = orvena::dialogue::create_dialogue_event(list[i].printer_name, DialogueEvent::alert);
      if (alerts_[i])
        dbg_print("<158015>{spoolerthread}: printer alert event \"%ws\" (re)created\n", name.c_str());
      else
        dbg_error(utf16_to_utf8(name).c_str(), 0);
      // Counted even when creation failed, so close_pass visits that slot; close_handle skips a
      // null handle.
      alert_count_ = i + 1;
    }
    // The stop event waits with the alerts; a failed creation leaves a gap that is skipped.
    HANDLE waits[kMaxAlerts + 1] = {stop_};
    // Maps a position in waits back to the printer's index: if alert 1 failed, waits holds stop,
    // alert 0 and alert 2, and index_of[2] is 2.
    int index_of[kMaxAlerts + 1] = {};
    DWORD waited = 1;
    for (int i = 0; i < alert_count_; ++i)
      if (alerts_[i]) {
        index_of[waited] = i;
        waits[waited++] = alerts_[i];
      }
    // The lowest signaled handle wins, so the stop event at position 0 takes precedence over any
    // alert.
    const DWORD woken = WaitForMultipleObjects(waited, waits, FALSE, kAlertWaitMs);
    if (woken == WAIT_OBJECT_0) {
      std::free(list);
      return;
    }
    // A timeout simply starts a new pass, so added or removed printers are picked up at least
    // every 60 s.
    if (woken == WAIT_TIMEOUT || woken == WAIT_FAILED || woken >= WAIT_OBJECT_0 + waited) {
      if (woken != WAIT_TIMEOUT) dbg_error("WaitForMultipleObjects_hEveAlert", 0);
      std::free(list);
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(watched_lock_);
      // The name is copied out of the list before the list is freed.
      copy_record_text(watched_, list[index_of[woken - WAIT_OBJECT_0]].printer_name);
    }
    std::free(list);
    WCHAR watched[128];
    watched_printer(watched);
    dbg_print("<10D510>Printer \"%ws\" selected through Language Monitor\n", watched);
    // A failed follow starts the next pass at once, without the end popups; close_pass then
    // releases whatever was opened.
    if (!follow_printer()) continue;
    notification_loop();
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) {
      close_pass();
      return;
    }
    dbg_print("<i>sending SetPopup(0)\n");
    // kJobEnd and then kErrorEnd close any job popup and error popup left over from the printer
    // just followed.
    send_popup(record(kJobEnd));
    dbg_print("<i>sending SetPopup(-1)\n");
    send_popup(record(kErrorEnd));
    if (change_) FindClosePrinterChangeNotification(change_);
    change_ = nullptr;
    dbg_print("<FF0000>WaitForSingleObject() returned %x\n", last_wait_);
    if (!pause(kReloopPauseMs)) {
      close_pass();
      return;
    }
  }
}

// Opens the watched printer, creates its answer events and registers for its job
// changes; false when the loop should start again.
bool SpoolerThread::follow_printer() {
  WCHAR watched[128];
  watched_printer(watched);
  if (!OpenPrinterW(watched, &printer_, nullptr)) {
    printer_ = nullptr;
    dbg_error("OpenPrinter", 0);
    pause(kEmptyListPauseMs);
    return false;
  }
  static const struct {
    DialogueEvent which;
    const char* label;
  } answers[kAnswerCount] = {{DialogueEvent::ack, "CreateEvent_ack"},
                             {DialogueEvent::retry, "CreateEvent_retry"},
                             {DialogueEvent::abort, "CreateEvent_abort"},
                             {DialogueEvent::resume, "CreateEvent_continue"}};
  // In the fixed order ack, retry, abort, resume in which replace_answer_events takes them. A
  // failed creation leaves a null entry, and the others are still passed on.
  HANDLE events[kAnswerCount] = {};
  for (int i = 0; i < kAnswerCount; ++i) {
    events[i] = orvena::dialogue::create_dialogue_event(watched, answers[i].which);
    if (!events[i]) dbg_error(answers[i].label, 0);
  }
  controller_->replace_answer_events(events);

  dbg_print("Registering for printer events...\n");
  // Four job fields, matching the count given in the options type and the four cases that
  // changed() and take_entry handle.
  WORD fields[] = {JOB_NOTIFY_FIELD_STATUS, JOB_NOTIFY_FIELD_STATUS_STRING, JOB_NOTIFY_FIELD_DOCUMENT,
                   JOB_NOTIFY_FIELD_SUBMITTED};
  PRINTER_NOTIFY_OPTIONS_TYPE type{JOB_NOTIFY_TYPE, 0, 0, 0, 4, fields};
  // Options structure version 2, no flags, and one type entry.
  PRINTER_NOTIFY_OPTIONS options{2, 0, 1, &type};
  change_ = FindFirstPrinterChangeNotification(printer_, kJobChanges, 0, &options);
  // Both INVALID_HANDLE_VALUE and null count as failure and are stored as null, so close_pass only
  // ever closes a real handle.
  if (change_ == INVALID_HANDLE_VALUE || !change_) {
    change_ = nullptr;
    dbg_error("FindFirstPrinterChangeNotification", 0);
    return false;
  }
  return true;
}

// Runs until the stop event is set, the wait fails, or FindNextPrinterChangeNotification or
// FreePrinterNotifyInfo fails.
void SpoolerThread::notification_loop() {
  for (;;) {
    const HANDLE waits[] = {stop_, change_};
    const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    // A change records WAIT_OBJECT_0; any other outcome is recorded as returned, for run's trace.
    last_wait_ = woken == WAIT_OBJECT_0 + 1 ? WAIT_OBJECT_0 : woken;
    if (woken != WAIT_OBJECT_0 + 1) return;
    DWORD change = 0;
    PPRINTER_NOTIFY_INFO info = nullptr;
    if (!FindNextPrinterChangeNotification(change_, &change, nullptr, reinterpret_cast<LPVOID*>(&info))) {
      dbg_error("FindNextPrinterChangeNotification", 0);
      return;
    }
    // A change without data is expected only for PRINTER_CHANGE_WRITE_JOB; in every case it is
    // skipped.
    if (!info) {
      if (change != PRINTER_CHANGE_WRITE_JOB) dbg_print("<FF0000>unexpected 0-notification event, chg %x\n", change);
      continue;
    }
    if (info->Flags != 0 && info->Flags != kNotifyFlagsExpected)
      dbg_print("<FF0000>unexpected flags %x\n", info->Flags);
    const char* name = "";
    // When several bits are set, the last matching name wins; the name is used in the trace only.
    for (int i = 0; i < 4; ++i)
      if (change & kChangeBits[i]) name = kChangeNames[i];
    if (const DWORD rest = change & ~kJobChanges; rest) dbg_print("<FF0000>unexpected notify %x\n", rest);
    dbg_print("<b>%s notify with %d infos\n", name, static_cast<int>(info->Count));
    for (DWORD i = 0; i < info->Count; ++i) {
      const PRINTER_NOTIFY_INFO_DATA& entry = info->aData[i];
      if (entry.Type != JOB_NOTIFY_TYPE) {
        dbg_print("<FF0000>information type unexpected (%d)\n", entry.Type);
        // Entries after a non-job entry in the same batch are dropped.
        break;
      }
      take_entry(entry);
    }
    // Jobs whose last status had JOB_STATUS_DELETED are forgotten, so seen_ does not grow with
    // every finished job; a later entry with the same id starts fresh.
    std::erase_if(seen_, [](const auto& job) { return (job.second.status & JOB_STATUS_DELETED) != 0; });
    if (!FreePrinterNotifyInfo(info)) {
      dbg_error("FreePrintNotifyInfo", 0);
      return;
    }
  }
}

// The first value of each field of a job always counts as news; after that only a different value
// does, and the cache is updated either way. A status of 0x10 reported twice gives true, then
// false. Unknown fields always count as news.
bool SpoolerThread::changed(const PRINTER_NOTIFY_INFO_DATA& entry) {
  JobSeen& job = seen_[entry.Id];
  auto news = [&](int field, auto& last, const auto& now) {
    const bool fresh = !job.seen[field] || !(last == now);
    job.seen[field] = true;
    last = now;
    return fresh;
  };
  switch (entry.Field) {
    case JOB_NOTIFY_FIELD_STATUS: {
      return news(0, job.status, entry.NotifyData.adwData[0]);
    }
    case JOB_NOTIFY_FIELD_STATUS_STRING: return news(1, job.text, entry_text(entry));
    case JOB_NOTIFY_FIELD_DOCUMENT: return news(2, job.document, entry_text(entry));
    case JOB_NOTIFY_FIELD_SUBMITTED: {
      SYSTEMTIME submitted{};
      // A buffer shorter than a SYSTEMTIME leaves the time all zero.
      if (entry.NotifyData.Data.pBuf && entry.NotifyData.Data.cbBuf >= sizeof submitted)
        std::memcpy(&submitted, entry.NotifyData.Data.pBuf, sizeof submitted);
      return news(3, job.submitted, submitted);
    }
    default: return true;
  }
}

void SpoolerThread::take_entry(const PRINTER_NOTIFY_INFO_DATA& entry) {
  const DWORD job = entry.Id;
  // Only fields whose value changed reach the handlers, so a repeated notification does not send
  // the same records again.
  if (!changed(entry)) return;
  switch (entry.Field) {
    case JOB_NOTIFY_FIELD_STATUS: on_status(job, entry.NotifyData.adwData[0]); break;
    case JOB_NOTIFY_FIELD_STATUS_STRING: on_status_string(job, entry_text(entry).c_str()); break;
    case JOB_NOTIFY_FIELD_DOCUMENT: on_document(job, entry_text(entry).c_str()); break;
    case JOB_NOTIFY_FIELD_SUBMITTED: {
      SYSTEMTIME submitted{};
      if (entry.NotifyData.Data.pBuf && entry.NotifyData.Data.cbBuf >= sizeof submitted)
        std::memcpy(&submitted, entry.NotifyData.Data.pBuf, sizeof submitted);
      on_submitted(job, submitted);
      break;
    }
    default: dbg_print("<FF0000>jobid %d: unknown field code %d\n", job, entry.Field); break;
  }
}

void SpoolerThread::on_status(DWORD job, DWORD status) {
  dbg_print("<158015>jobid %d: JOB_NOTIFY_FIELD_STATUS: %x (%s)\n", job, status, job_status_names(status).c_str());
  // A job is announced as printing once, because last_printing_ keeps its id. Two records go out:
  // a bold working row for the job list, and a popup whose page count is total plus printed from
  // myGetJob.
  if ((status & JOB_STATUS_PRINTING) && job != last_printing_) {
    last_printing_ = job;
    JobRecord bold = record(static_cast<std::int32_t>(job));
    bold->status = status_enum_class::working;
    bold->font = kFontBold;
    dbg_print("<i>sending set_job(bold)\n");
    send_job(bold);
    JobRecord opened = record(static_cast<std::int32_t>(job));
    int total = 0, printed = 0;
    myGetJob(printer_, job, &total, &printed, &opened->document);
    opened->pages = total + printed;
    dbg_print("<i>sending SetPopup(spooled %d pages)\n", opened->pages);
    send_popup(opened);
  }
  // Printed or deleted ends a job once per id. The job is done only if the last percentage was
  // 100, so a job deleted at 60 percent shows as aborted; last_percentage_ holds the value from
  // whichever job last sent a status string.
  if ((status & (JOB_STATUS_PRINTED | JOB_STATUS_DELETED)) && job != last_finished_) {
    last_finished_ = job;
    JobRecord ended = record(static_cast<std::int32_t>(job));
    ended->status = last_percentage_ == 100 ? status_enum_class::done : status_enum_class::aborted;
    ended->font = kFontGrayed;
    dbg_print("<i>sending set_job(grayed)\n");
    send_job(ended);
    dbg_print("<i>sending SetPopup(0)\n");
    send_popup(record(kJobEnd));
  }
}

void SpoolerThread::on_status_string(DWORD job, const WCHAR* text) {
  dbg_print("<158015>tjobid %d: JOB_NOTIFY_FIELD_STATUS_STRING: \"%ws\"\n", job, text);
  // An empty status string sends nothing.
  if (!text[0]) return;
  const auto id = static_cast<std::int32_t>(job);
  JobRecord progress = record(id);
  copy_record_text(progress->status_string, text);
  progress->percent = last_percentage_ = calc_percentage(printer_, job, text);
  progress->status = status_enum_class::working;
  progress->font = kFontBold;
  dbg_print("<i>sending set_job(statusstring)\n");
  send_job(progress);
  // Texts beginning "error" also raise an error popup carrying the number from error_number;
  // "switched-off" closes the error popup; any other text updates the progress popup with the page
  // count. calc_percentage is called for each record.
  if (begins_with(text, u"error")) {
    JobRecord error = record(id);
    error->error = error_number(text);
    copy_record_text(error->status_string, text);
    error->percent = last_percentage_ = calc_percentage(printer_, job, text);
    error->status = status_enum_class::working;
    error->font = kFontBold;
    dbg_print("<i>sending SetPopup(job %d, error %d)\n", id, error->error);
    send_popup(error);
  } else if (std::u16string_view(text) == u"switched-off") {
    dbg_print("<i>sending SetPopup(-1)\n");
    send_popup(record(kErrorEnd));
  } else {
    JobRecord update = record(id);
    copy_record_text(update->status_string, text);
    update->percent = last_percentage_ = calc_percentage(printer_, job, text);
    update->status = status_enum_class::working;
    update->font = kFontBold;
    int total = 0, printed = 0;
    myGetJob(printer_, job, &total, &printed, &update->document);
    update->pages = total + printed;
    dbg_print("<i>sending SetPopup(statusstring: %d pg)\n", update->pages);
    send_popup(update);
  }
}

void SpoolerThread::on_document(DWORD job, const WCHAR* text) {
  dbg_print("<158015>jobid %d: JOB_NOTIFY_FIELD_DOCUMENT: \"%ws\"\n", job, text);
  // The name and the submission time can arrive in either order. The first to come creates
  // pending_, and the record is sent only when both are present: a non-empty name and a nonzero
  // year.
  if (!pending_) pending_ = record(static_cast<std::int32_t>(job));
  copy_record_text(pending_->document, text);
  if (pending_->submitted.wYear != 0) pending_complete();
}

void SpoolerThread::on_submitted(DWORD job, const SYSTEMTIME& t) {
  dbg_print("<158015>jobid %d: JOB_NOTIFY_FIELD_SUBMITTED: %02d/%02d/%02d %02d:%02d:%02d.%d\n", job, t.wDay, t.wMonth,
            t.wYear, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  if (!pending_) pending_ = record(static_cast<std::int32_t>(job));
  pending_->submitted = t;
  if (pending_->document[0]) pending_complete();
}

void SpoolerThread::pending_complete() {
  dbg_print("<i>sending set_job(docinfo)\n");
  // The reset leaves pending_ empty whatever the moved-from record holds, so the next name or time
  // starts a new record.
  send_job(std::move(pending_));
  pending_.reset();
}
