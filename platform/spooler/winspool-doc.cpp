// Spooling a document: StartDocPrinterW creates the job, WritePrinter's bytes
// are gathered and sent in large pieces, EndDocPrinter hands the job over (it is
// durable when the call returns), AbortPrinter drops it.
#include "platform/spooler/winspool-private.h"

using namespace orvena::winspool;
using orvena::spooler::to_utf8;

namespace {

// Bytes gathered before a piece is sent to the spooler.
constexpr std::size_t kPieceSize = 1024 * 1024;

BOOL send_pending(PrinterHandle& h) {
  if (h.pending.empty()) return TRUE;
  pb::WriteDocRequest req;
  req.set_job_id(h.job_id);
  // The piece's buffer is lent to the request and taken back: the next piece fills
  // memory already in use instead of faulting in a fresh megabyte page by page.
  req.mutable_data()->swap(h.pending);
  pb::Reply reply;
  auto ctx = call_context();
  BOOL sent = succeeded(stub().WriteDoc(ctx.get(), req, &reply), reply);
  h.pending.swap(*req.mutable_data());
  h.pending.clear();
  return sent;
}

}  // namespace

DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  return guarded<DWORD>(0, [&]() -> DWORD {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return 0;
    if (Level != 1) return fail(ERROR_INVALID_LEVEL);
    if (!pDocInfo) return fail(ERROR_INVALID_PARAMETER);
    if (h->job_id) return fail(ERROR_BUSY);
    const auto* info = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
    pb::StartDocRequest req;
    req.set_printer(h->name);
    req.set_document(to_utf8(info->pDocName));
    req.set_output_file(to_utf8(info->pOutputFile));
    req.set_datatype(to_utf8(info->pDatatype));
    req.set_devmode(h->devmode);
    pb::JobReply reply;
    auto ctx = call_context();
    if (!succeeded(stub().StartDoc(ctx.get(), req, &reply), reply)) return 0;
    h->job_id = reply.job_id();
    h->pages = 0;
    h->in_page = false;
    h->pending.clear();
    return h->job_id;
  });
}

BOOL StartPagePrinter(HANDLE hPrinter) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
    h->in_page = true;
    return TRUE;
  });
}

BOOL EndPagePrinter(HANDLE hPrinter) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
    if (h->in_page) ++h->pages;
    h->in_page = false;
    return TRUE;
  });
}

BOOL WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (pcWritten) *pcWritten = 0;
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (!pcWritten || (!pBuf && cbBuf)) return fail(ERROR_INVALID_PARAMETER);
    if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
    if (write_refused(*h, cbBuf)) return FALSE;
    const char* bytes = static_cast<const char*>(pBuf);
    std::size_t left = cbBuf;
    // A piece grows by many small writes (a driver writes command by command): one
    // allocation of its full size, not a chain of copies as it grows.
    if (left && h->pending.capacity() < kPieceSize) h->pending.reserve(kPieceSize);
    while (left) {
      std::size_t take = std::min(left, kPieceSize - h->pending.size());
      h->pending.append(bytes, take);
      bytes += take;
      left -= take;
      if (h->pending.size() == kPieceSize && !send_pending(*h)) return FALSE;
    }
    *pcWritten = cbBuf;
    return TRUE;
  });
}

BOOL EndDocPrinter(HANDLE hPrinter) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
    BOOL sent = send_pending(*h);
    pb::JobRequest req;
    req.set_job_id(h->job_id);
    req.set_pages(h->pages);
    h->job_id = 0;
    pb::Reply reply;
    auto ctx = call_context();
    if (!sent) {
      DWORD error = GetLastError();
      stub().AbortDoc(ctx.get(), req, &reply);
      return fail(error);
    }
    return succeeded(stub().EndDoc(ctx.get(), req, &reply), reply);
  });
}

BOOL AbortPrinter(HANDLE hPrinter) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (!h->job_id) return fail(ERROR_SPL_NO_STARTDOC);
    pb::JobRequest req;
    req.set_job_id(h->job_id);
    h->job_id = 0;
    h->pending.clear();
    pb::Reply reply;
    auto ctx = call_context();
    return succeeded(stub().AbortDoc(ctx.get(), req, &reply), reply);
  });
}
