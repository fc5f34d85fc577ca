// Documents on a printer DC, as the engine sequences them for the driver:
// StartDocW = StartDocPrinter (RAW) then DrvStartDoc; StartPage = DrvStartPage;
// EndPage = DrvSendPage; EndDoc = DrvEndDoc then EndDocPrinter; AbortDoc marks the
// device aborted (EngCheckAbort) and ends both sides; ExtEscape = DrvEscape.
#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"

using namespace orvena::gdi;

namespace {

// Returns null when the handle is invalid, which leaves the lookup's error set. Also returns null
// when the DC has no device, setting ERROR_INVALID_PARAMETER.
Device* document_device(HDC hdc) {
  DC* dc = dc_from(hdc);
  if (!dc) return nullptr;
  if (!dc->device) SetLastError(ERROR_INVALID_PARAMETER);
  return dc->device;
}

SURFOBJ* device_surface(Device& device) { return surface_from_handle(device.hsurf); }

}  // namespace

// The spooler job is started first so that DrvStartDoc receives its job id. On success that id is
// the return value.
int StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  Device* device = document_device(hdc);
  if (!device) return SP_ERROR;
  if (device->in_document) {
    SetLastError(ERROR_BUSY);
    return SP_ERROR;
  }
  std::u16string name = lpdi && lpdi->lpszDocName ? lpdi->lpszDocName : u"";
  // Jobs are always submitted with the RAW datatype.
  std::u16string datatype = u"RAW";
  DOC_INFO_1W doc{name.data(), nullptr, datatype.data()};
  DWORD job = StartDocPrinterW(device->printer, 1, reinterpret_cast<LPBYTE>(&doc));
  if (!job) return SP_ERROR;
  device->job = job;
  device->aborted = false;
  device->in_document = true;
  auto start = device->driver->entry<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
  // A driver without DrvStartDoc counts as success. If DrvStartDoc fails, the job is torn down in
  // the same order as in AbortDoc.
  if (start && !start(device_surface(*device), name.data(), job)) {
    device->aborted = true;
    if (auto end = device->driver->entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) end(device_surface(*device), ED_ABORTDOC);
    AbortPrinter(device->printer);
    device->in_document = false;
    SetLastError(ERROR_PRINT_CANCELLED);
    return SP_ERROR;
  }
  return static_cast<int>(job);
}

int StartPage(HDC hdc) {
  Device* device = document_device(hdc);
  if (!device) return SP_ERROR;
  // A page may start only inside a document and never while another page is open.
  if (!device->in_document || device->in_page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  auto start = device->driver->entry<PFN_DrvStartPage>(INDEX_DrvStartPage);
  if (start && !start(device_surface(*device))) return SP_ERROR;
  device->in_page = true;
  return 1;
}

int EndPage(HDC hdc) {
  Device* device = document_device(hdc);
  if (!device) return SP_ERROR;
  if (!device->in_page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // in_page is cleared before DrvSendPage, so even after a failed send the next StartPage is
  // accepted.
  device->in_page = false;
  auto send = device->driver->entry<PFN_DrvSendPage>(INDEX_DrvSendPage);
  return send && !send(device_surface(*device)) ? SP_ERROR : 1;
}

int EndDoc(HDC hdc) {
  Device* device = document_device(hdc);
  if (!device) return SP_ERROR;
  if (!device->in_document) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // An open page is sent before the document ends; the result of that send is ignored.
  if (device->in_page) EndPage(hdc);
  auto end = device->driver->entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc);
  bool ok = !end || end(device_surface(*device), 0);
  // EndDocPrinter runs even when DrvEndDoc failed, so the spooler job is closed either way. A
  // failure on either side gives SP_ERROR.
  ok = EndDocPrinter(device->printer) && ok;
  device->in_document = false;
  device->job = 0;
  return ok ? 1 : SP_ERROR;
}

int AbortDoc(HDC hdc) {
  Device* device = document_device(hdc);
  if (!device) return SP_ERROR;
  if (!device->in_document) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // aborted is set before DrvEndDoc, so device_aborted already reports true while the driver ends
  // the document.
  device->aborted = true;
  device->in_page = false;
  if (auto end = device->driver->entry<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) end(device_surface(*device), ED_ABORTDOC);
  AbortPrinter(device->printer);
  device->in_document = false;
  device->job = 0;
  return 1;
}

int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
  DC* dc = dc_from(hdc);
  if (!dc) return 0;
  // Rejects negative sizes, and a nonzero input size with no input buffer, with -1. An output size
  // with a null output buffer is passed through unchecked.
  if (cjInput < 0 || cjOutput < 0 || (cjInput && !lpInData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Device* device = dc->device;
  auto escape = device ? device->driver->entry<PFN_DrvEscape>(INDEX_DrvEscape) : nullptr;
  // 0 is returned for a DC without a device as well as for a driver without DrvEscape.
  if (!escape) return 0;  // not supported
  return static_cast<int>(escape(device_surface(*device), static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                                 const_cast<char*>(lpInData), static_cast<ULONG>(cjOutput), lpOutData));
}
