// The printer DC's document: the queue's device mode with the card's copies and
// orientation, StartDocW, a page per side, EndDoc (AbortDoc on any failure).
#include "tools/cardprint/card-print.h"

#include <vector>

#include "platform/base/wide-string.h"
#include "platform/spooler/winspool.h"
#include "tools/cardprint/card-failure.h"

namespace orvena::cardprint {

namespace {

// The queue's current device mode with copies and orientation set; empty on failure.
std::vector<BYTE> card_devmode(const std::u16string& queue, const CardLayout& layout, int copies, std::string& error) {
  // The handle is needed by DocumentPropertiesW and is closed on every path once it has been
  // opened.
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(queue.c_str()), &printer, nullptr)) {
    error = last_error_failure("opening the queue \"" + utf16_to_utf8(queue) + "\"") +
            "; `orvena printers` lists the queues";
    return {};
  }
  std::vector<BYTE> buffer;
  // With no buffers and mode 0 the call returns the full size of the device mode, the driver's
  // private part included, which can exceed sizeof(DEVMODEW); a negative or smaller result leaves
  // the buffer empty.
  const LONG size = DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(queue.c_str()), nullptr, nullptr, 0);
  if (size >= static_cast<LONG>(sizeof(DEVMODEW))) {
    buffer.resize(static_cast<std::size_t>(size));
    auto* mode = reinterpret_cast<DEVMODEW*>(buffer.data());
    // DM_OUT_BUFFER alone copies the queue's current settings out; the changes below stay in this
    // buffer and reach only this job, through CreateDCW.
    if (DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(queue.c_str()), mode, nullptr, DM_OUT_BUFFER) !=
        IDOK) {
      buffer.clear();
    } else {
      // --copies is limited to 1 through 999, which fits dmCopies; the dmFields bits tell the
      // driver both fields are set.
      mode->dmCopies = static_cast<short>(copies);
      mode->dmOrientation = layout.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
      mode->dmFields |= DM_COPIES | DM_ORIENTATION;
    }
  }
  // Covers both a bad size and a failed second call.
  if (buffer.empty()) error = last_error_failure("reading the device mode of \"" + utf16_to_utf8(queue) + "\"");
  ClosePrinter(printer);
  return buffer;
}

}  // namespace

DWORD print_layout(const CardLayout& layout, const LayoutPictures& pictures, const PrintRequest& request,
                   std::string& error) {
  const std::u16string queue = utf8_to_utf16(request.queue);
  const std::vector<BYTE> devmode = card_devmode(queue, layout, request.copies, error);
  if (devmode.empty()) return 0;
  // The WINSPOOL driver name with the queue as device gives a printer DC carrying the edited
  // device mode.
  HDC dc = CreateDCW(u"WINSPOOL", queue.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
  if (dc == nullptr) {
    error = last_error_failure("creating a printer DC on \"" + request.queue + "\"");
    return 0;
  }
  // With no --title and a single picture front.png, the layout's document name "front.png" is
  // used.
  const std::string title = !request.title.empty()     ? request.title
                            : !layout.document.empty() ? layout.document
                                                       : "card";
  const std::u16string document = utf8_to_utf16(title);
  DOCINFOW info{};
  info.cbSize = sizeof info;
  info.lpszDocName = document.c_str();
  // The positive job id from StartDocW is what print_layout returns; a failure here needs no
  // AbortDoc because no document was started.
  const int job = StartDocW(dc, &info);
  if (job <= 0) {
    error = last_error_failure("starting the document on \"" + request.queue + "\"");
    DeleteDC(dc);
    return 0;
  }
  bool ok = true;
  // The loop stops at the first failure; index 0 is named front and any later one back.
  for (std::size_t i = 0; ok && i < layout.sides.size(); ++i) {
    const char* side = i == 0 ? "front" : "back";
    if (StartPage(dc) <= 0) {
      error = last_error_failure(std::string("starting the ") + side);
      ok = false;
    } else if (!draw_side(dc, layout.sides[i], pictures, DrawTarget::printer, error)) {
      // The draw_side message is kept, prefixed with the side, as in "drawing the back: ...".
      error = std::string("drawing the ") + side + ": " + error;
      ok = false;
    } else if (EndPage(dc) <= 0) {
      error = last_error_failure(std::string("ending the ") + side);
      ok = false;
    }
  }
  // EndDoc runs only when every page went through; a failed EndDoc also leads to AbortDoc.
  if (ok && EndDoc(dc) <= 0) {
    error = last_error_failure("ending the document");
    ok = false;
  }
  if (!ok) AbortDoc(dc);  // no blank spent on half a card
  DeleteDC(dc);
  // A job id only on full success, 0 otherwise.
  return ok ? static_cast<DWORD>(job) : 0;
}

}  // namespace orvena::cardprint
