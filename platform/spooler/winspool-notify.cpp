// Change notifications: FindFirstPrinterChangeNotification opens a Watch stream
// on the spooler and returns a kernel event; a reader thread queues the changes
// and sets the event; FindNextPrinterChangeNotification takes them with the job
// fields asked for (status, status string, document, submitted, ...).
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/kernel/handles.h"
#include "platform/kernel/sync.h"
#include "platform/spooler/winspool-private.h"

using namespace orvena::winspool;

namespace {

// Shared between the reader thread and the API calls. lock guards registered, ended and pending.
// event is a manual-reset event, set when changes arrive or the stream ends. context lets a close
// or a failed start cancel the blocking stream.
struct ChangeWatch {
  HANDLE event = nullptr;
  grpc::ClientContext context;
  std::thread reader;
  std::mutex lock;
  std::condition_variable registered_cv;
  bool registered = false;
  bool ended = false;
  std::deque<pb::Change> pending;
  std::vector<WORD> job_fields;  // the job fields asked for; empty: no information
};

// Owns every live watch, keyed by its event handle, which is also the handle returned to the
// caller.
std::mutex g_watches_lock;
std::map<HANDLE, std::unique_ptr<ChangeWatch>> g_watches;

// Returns null for a handle that is not registered.
ChangeWatch* find_watch(HANDLE handle) {
  std::lock_guard guard(g_watches_lock);
  auto it = g_watches.find(handle);
  return it == g_watches.end() ? nullptr : it->second.get();
}

// Runs on the watch's own thread until the stream ends, either because the spooler closes it or
// because TryCancel on context interrupts Read.
void read_changes(ChangeWatch* watch, pb::WatchRequest request) {
  auto stream = stub().Watch(&watch->context, request);
  pb::Change change;
  bool first = true;
  while (stream->Read(&change)) {
    std::lock_guard guard(watch->lock);
    if (first) {
      // The spooler's first message only confirms the registration.
      first = false;
      watch->registered = true;
      watch->registered_cv.notify_all();
      continue;
    }
    // Changes queue up until FindNext takes them. The manual-reset event stays set meanwhile, so a
    // waiter that arrives late still wakes.
    watch->pending.push_back(change);
    SetEvent(watch->event);
  }
  stream->Finish();
  std::lock_guard guard(watch->lock);
  // ended is set even if the confirmation never came, so FindFirst stops waiting early instead of
  // running out its ten seconds.
  watch->ended = true;
  watch->registered_cv.notify_all();
  // A waiter wakes up and learns from FindNext that the watch has ended.
  SetEvent(watch->event);
}

// One information record holding every entry's data after the entries.
PPRINTER_NOTIFY_INFO build_info(const std::deque<pb::Change>& changes, const std::vector<WORD>& fields) {
  // The first pass counts one entry per change per requested field and sizes the data area.
  // SUBMITTED takes a SYSTEMTIME, and the three numeric fields take nothing because they are
  // stored inline. Each text takes its UTF-16 characters plus terminator, rounded up to 8 bytes.
  // Example: a 5-character document name needs 12 bytes and reserves 16.
  std::vector<std::u16string> texts;
  std::size_t count = 0, extra = 0;
  for (const auto& c : changes) {
    for (WORD field : fields) {
      ++count;
      if (field == JOB_NOTIFY_FIELD_SUBMITTED) extra += sizeof(SYSTEMTIME);
      else if (field != JOB_NOTIFY_FIELD_STATUS && field != JOB_NOTIFY_FIELD_TOTAL_PAGES &&
               field != JOB_NOTIFY_FIELD_PAGES_PRINTED) {
        // Any other text field, including the printer name field or one not known here, is filled
        // with the printer name.
        const std::string& text = field == JOB_NOTIFY_FIELD_STATUS_STRING ? c.job().status_text()
                                  : field == JOB_NOTIFY_FIELD_DOCUMENT    ? c.job().document()
                                  : field == JOB_NOTIFY_FIELD_USER_NAME   ? c.job().user()
                                                                          : c.job().printer();
        texts.push_back(orvena::spooler::to_utf16(text));
        extra += (texts.back().size() + 1) * sizeof(WCHAR);
        // Rounding keeps each following string 8-byte aligned; SYSTEMTIME is 16 bytes, so it keeps
        // the alignment too.
        extra = (extra + 7) & ~std::size_t{7};
      }
    }
  }
  // At least one aData slot is reserved even when count is zero, so the header is never smaller
  // than the structure.
  std::size_t header = offsetof(PRINTER_NOTIFY_INFO, aData) + std::max<std::size_t>(count, 1) * sizeof(PRINTER_NOTIFY_INFO_DATA);
  // calloc zeroes every entry field not written below; the block is released with std::free in
  // FreePrinterNotifyInfo, which must match this allocator.
  auto* block = static_cast<BYTE*>(std::calloc(1, header + extra));
  if (!block) return nullptr;
  auto* info = reinterpret_cast<PPRINTER_NOTIFY_INFO>(block);
  info->Version = 2;
  info->Count = static_cast<DWORD>(count);
  BYTE* data = block + header;
  // The second pass visits changes and fields in the same order as the first, so texts[t++] pairs
  // each text entry with the string converted for it.
  std::size_t i = 0, t = 0;
  for (const auto& c : changes) {
    for (WORD field : fields) {
      PRINTER_NOTIFY_INFO_DATA& d = info->aData[i++];
      d.Type = JOB_NOTIFY_TYPE;
      d.Field = field;
      d.Id = c.job().job_id();
      // Numeric fields go in adwData[0] and use none of the data area.
      if (field == JOB_NOTIFY_FIELD_STATUS) {
        d.NotifyData.adwData[0] = c.job().status();
      } else if (field == JOB_NOTIFY_FIELD_TOTAL_PAGES) {
        d.NotifyData.adwData[0] = c.job().total_pages();
      } else if (field == JOB_NOTIFY_FIELD_PAGES_PRINTED) {
        d.NotifyData.adwData[0] = c.job().pages_printed();
      } else if (field == JOB_NOTIFY_FIELD_SUBMITTED) {
        SYSTEMTIME st = system_time(c.job().submitted_ms());
        std::memcpy(data, &st, sizeof st);
        d.NotifyData.Data.cbBuf = sizeof st;
        d.NotifyData.Data.pBuf = data;
        data += sizeof st;
      } else {
        const std::u16string& text = texts[t++];
        std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
        std::memcpy(data, text.c_str(), bytes);
        d.NotifyData.Data.cbBuf = static_cast<DWORD>(bytes);
        d.NotifyData.Data.pBuf = data;
        // Advancing by the same rounded size as the first pass keeps every write inside header +
        // extra.
        data += (bytes + 7) & ~std::size_t{7};
      }
    }
  }
  return info;
}

}  // namespace

// The third argument is ignored. fdwFilter must include PRINTER_CHANGE_JOB, and its other bits are
// dropped from the request.
HANDLE FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD, LPVOID pPrinterNotifyOptions) {
  return guarded<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return INVALID_HANDLE_VALUE;
    if (!(fdwFilter & PRINTER_CHANGE_JOB)) {
      // Only job changes are reported.
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    auto watch = std::make_unique<ChangeWatch>();
    // Only JOB_NOTIFY_TYPE entries contribute fields, and they are kept in the order given,
    // duplicates included. Without options, job_fields stays empty and FindNext returns no
    // information record.
    if (auto* options = static_cast<PPRINTER_NOTIFY_OPTIONS>(pPrinterNotifyOptions)) {
      for (DWORD i = 0; i < options->Count; ++i) {
        const auto& type = options->pTypes[i];
        if (type.Type != JOB_NOTIFY_TYPE) continue;
        for (DWORD f = 0; f < type.Count; ++f) watch->job_fields.push_back(type.pFields[f]);
      }
    }
    // The event is manual-reset and starts unsignalled, so it stays set until FindNext resets it.
    watch->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!watch->event) return INVALID_HANDLE_VALUE;
    pb::WatchRequest request;
    request.set_printer(h->name);
    request.set_filter(fdwFilter & PRINTER_CHANGE_JOB);
    ChangeWatch* raw = watch.get();
    // The reader gets its own copy of the request, and raw stays valid because the watch is not
    // freed before the thread is joined.
    raw->reader = std::thread(read_changes, raw, request);
    std::unique_lock guard(raw->lock);
    bool answered = raw->registered_cv.wait_for(guard, std::chrono::seconds(10),
                                                [&] { return raw->registered || raw->ended; });
    // The reader is cancelled and joined before the event is closed, because the reader sets that
    // event until it returns. A stream that ended unconfirmed reports ERROR_INVALID_PRINTER_NAME,
    // and no answer within ten seconds reports ERROR_TIMEOUT.
    if (!answered || !raw->registered) {
      guard.unlock();
      raw->context.TryCancel();
      raw->reader.join();
      CloseHandle(raw->event);
      SetLastError(answered ? ERROR_INVALID_PRINTER_NAME : ERROR_TIMEOUT);
      return INVALID_HANDLE_VALUE;
    }
    guard.unlock();
    HANDLE event = raw->event;
    std::lock_guard watches_guard(g_watches_lock);
    // A watch is published only after the spooler confirms it, so every handle in g_watches has a
    // registered stream.
    g_watches[event] = std::move(watch);
    return event;
  });
}

BOOL FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID, LPVOID* ppPrinterNotifyInfo) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ppPrinterNotifyInfo) *ppPrinterNotifyInfo = nullptr;
    ChangeWatch* watch = find_watch(hChange);
    if (!watch) return fail(ERROR_INVALID_HANDLE);
    std::deque<pb::Change> changes;
    bool ended;
    {
      std::lock_guard guard(watch->lock);
      // All pending changes are taken at once. The event is reset only while the stream lives, so
      // after the stream ends it stays set and every wait returns at once.
      changes.swap(watch->pending);
      ended = watch->ended;
      if (!ended) ResetEvent(watch->event);
    }
    // Changes that arrived before the end are delivered first; only a later call with nothing
    // queued reports ERROR_SERVICE_NOT_ACTIVE.
    if (changes.empty() && ended) return fail(ERROR_SERVICE_NOT_ACTIVE);
    DWORD change = 0;
    // The change bits of all taken changes are ORed into one value. With no changes the result is
    // 0 and the call still succeeds.
    for (const auto& c : changes) change |= c.change();
    if (pdwChange) *pdwChange = change;
    // The information record is built only when fields were asked for and there are changes;
    // otherwise the pointer stays null from the start of the call.
    if (ppPrinterNotifyInfo && !watch->job_fields.empty() && !changes.empty()) {
      *ppPrinterNotifyInfo = build_info(changes, watch->job_fields);
      if (!*ppPrinterNotifyInfo) return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return TRUE;
  });
}

// The watch is unlinked under the lock, then its stream is cancelled and its thread joined before
// the event the thread sets is closed.
BOOL FindClosePrinterChangeNotification(HANDLE hChange) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    std::unique_ptr<ChangeWatch> watch;
    {
      std::lock_guard guard(g_watches_lock);
      auto it = g_watches.find(hChange);
      if (it == g_watches.end()) return fail(ERROR_INVALID_HANDLE);
      watch = std::move(it->second);
      g_watches.erase(it);
    }
    watch->context.TryCancel();
    watch->reader.join();
    CloseHandle(watch->event);
    return TRUE;
  });
}

// The block came from calloc in build_info, so std::free releases it; a null pointer is a no-op.
BOOL FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO pPrinterNotifyInfo) {
  std::free(pPrinterNotifyInfo);
  return TRUE;
}
