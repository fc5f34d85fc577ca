// Queues through winspool: open and close, add and delete, read and change a
// queue, the default printer, its driver, and the document properties.
#include <cstring>

#include <vector>

#include "platform/kernel/modules.h"
#include "platform/spooler/winspool-private.h"

using namespace orvena::winspool;
using orvena::spooler::to_utf16;
using orvena::spooler::to_utf8;

namespace {

// Asks the daemon for the queue's record by name; on failure succeeded has already set the last
// error, and out is left unchanged.
bool fetch_printer(const std::string& name, pb::PrinterRecord& out) {
  pb::PrinterName req;
  req.set_name(name);
  pb::PrinterReply reply;
  auto ctx = call_context();
  if (!succeeded(stub().GetPrinter(ctx.get(), req, &reply), reply)) return false;
  out = reply.printer();
  return true;
}

// The daemon's OpenPrinter only checks that the queue can be opened with this datatype and access.
// The handle keeps just the name, access and defaults locally, so later calls reach the daemon by
// name.
HANDLE open_printer(const std::string& name, const std::string& datatype, ACCESS_MASK access,
                    const std::string& devmode) {
  pb::OpenPrinterRequest req;
  req.set_name(name);
  req.set_datatype(datatype);
  req.set_access(access);
  pb::Reply reply;
  auto ctx = call_context();
  if (!succeeded(stub().OpenPrinter(ctx.get(), req, &reply), reply)) return nullptr;
  auto handle = std::make_unique<PrinterHandle>();
  handle->name = name;
  handle->access = access;
  handle->devmode = devmode;
  return register_handle(std::move(handle));
}

// The fields of a caller's device mode that DocumentPropertiesW merges.
void merge_devmode(DEVMODEW& into, const DEVMODEW& from) {
  // Only the fields whose bits are set in the caller's dmFields are copied; every other field
  // keeps the queue's value.
  const DWORD f = from.dmFields;
  if (f & DM_ORIENTATION) into.dmOrientation = from.dmOrientation;
  if (f & DM_PAPERSIZE) into.dmPaperSize = from.dmPaperSize;
  if (f & DM_COPIES) into.dmCopies = from.dmCopies;
  if (f & DM_DEFAULTSOURCE) into.dmDefaultSource = from.dmDefaultSource;
  if (f & DM_PRINTQUALITY) into.dmPrintQuality = from.dmPrintQuality;
  if (f & DM_COLOR) into.dmColor = from.dmColor;
  if (f & DM_DUPLEX) into.dmDuplex = from.dmDuplex;
  if (f & DM_YRESOLUTION) into.dmYResolution = from.dmYResolution;
  if (f & DM_COLLATE) into.dmCollate = from.dmCollate;
  // The whole form name array is copied, not just up to a terminator.
  if (f & DM_FORMNAME) std::memcpy(into.dmFormName, from.dmFormName, sizeof into.dmFormName);
  // Only bits for fields copied above are added. Example: from.dmFields = DM_COPIES | DM_SCALE
  // copies dmCopies, adds DM_COPIES, and leaves dmScale and DM_SCALE untouched.
  into.dmFields |= f & (DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR |
                        DM_DUPLEX | DM_YRESOLUTION | DM_COLLATE | DM_FORMNAME);
}

}  // namespace

// *phPrinter is cleared right after the null check, so every later failure leaves the caller a
// null handle.
BOOL OpenPrinterW(LPCWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!phPrinter) return fail(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    if (!pPrinterName || !*pPrinterName) return fail(ERROR_INVALID_PRINTER_NAME);
    std::string datatype;
    ACCESS_MASK access = PRINTER_ACCESS_USE;
    std::string devmode;
    if (pDefault) {
      datatype = to_utf8(pDefault->pDatatype);
      // A zero DesiredAccess keeps PRINTER_ACCESS_USE.
      if (pDefault->DesiredAccess) access = pDefault->DesiredAccess;
      // The defaults' device mode is kept only when devmode_size accepts it within 64 KiB;
      // otherwise the handle holds none.
      if (std::size_t n = orvena::spooler::devmode_size(pDefault->pDevMode, 64 * 1024))
        devmode.assign(reinterpret_cast<const char*>(pDefault->pDevMode), n);
    }
    *phPrinter = open_printer(to_utf8(pPrinterName), datatype, access, devmode);
    return *phPrinter != nullptr;
  });
}

// release_handle removes the handle before anything else, so it is gone even if the abort below
// fails; AbortDoc's result is ignored and TRUE comes back.
BOOL ClosePrinter(HANDLE hPrinter) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    auto handle = release_handle(hPrinter);
    if (!handle) return FALSE;
    if (handle->job_id) {
      // A document never ended is not a job: drop it.
      pb::JobRequest req;
      req.set_job_id(handle->job_id);
      pb::Reply reply;
      auto ctx = call_context();
      stub().AbortDoc(ctx.get(), req, &reply);
    }
    return TRUE;
  });
}

// Only the local machine (null or empty name) and level 2 are accepted. Share name, datatype,
// separator file and parameters from the caller are not sent.
HANDLE AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  return guarded<HANDLE>(nullptr, [&]() -> HANDLE {
    if (pName && *pName) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    if (Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return nullptr;
    }
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    if (!info || !info->pPrinterName || !info->pPortName || !info->pDriverName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    pb::PrinterRecord req;
    req.set_name(to_utf8(info->pPrinterName));
    req.set_port(to_utf8(info->pPortName));
    req.set_driver(to_utf8(info->pDriverName));
    req.set_comment(to_utf8(info->pComment));
    req.set_location(to_utf8(info->pLocation));
    req.set_print_processor(to_utf8(info->pPrintProcessor));
    if (std::size_t n = orvena::spooler::devmode_size(info->pDevMode, 64 * 1024))
      req.set_devmode(std::string(reinterpret_cast<const char*>(info->pDevMode), n));
    pb::Reply reply;
    auto ctx = call_context();
    if (!succeeded(stub().AddPrinter(ctx.get(), req, &reply), reply)) return nullptr;
    // The new queue is opened by the name just added, with full access and no defaults.
    return open_printer(req.name(), "", PRINTER_ALL_ACCESS, "");
  });
}

// Deletes the queue by the handle's name; the handle stays registered until ClosePrinter.
BOOL DeletePrinter(HANDLE hPrinter) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    pb::PrinterName req;
    req.set_name(h->name);
    pb::Reply reply;
    auto ctx = call_context();
    return succeeded(stub().DeletePrinter(ctx.get(), req, &reply), reply);
  });
}

// Levels 1, 2, 4 and 6. The record is fetched once and pack_into runs the lambda twice over it, so
// the measuring and filling passes see the same strings.
BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (Level != 1 && Level != 2 && Level != 4 && Level != 6) return fail(ERROR_INVALID_LEVEL);
    pb::PrinterRecord rec;
    if (!fetch_printer(h->name, rec)) return FALSE;
    return pack_into(pPrinter, cbBuf, pcbNeeded, [&](Packer& p) {
      switch (Level) {
        case 1: {
          auto* out = p.structs<PRINTER_INFO_1W>(1);
          out->Flags = 0x00800000;  // PRINTER_ENUM_ICON8: a printer
          // The description joins name, driver and location with commas, so an empty location
          // still leaves a trailing comma.
          out->pDescription = p.string(rec.name() + "," + rec.driver() + "," + rec.location());
          out->pName = p.string(rec.name());
          out->pComment = p.string(rec.comment());
          break;
        }
        case 2:
          fill_printer_2(p, *p.structs<PRINTER_INFO_2W>(1), rec);
          break;
        case 4: {
          auto* out = p.structs<PRINTER_INFO_4W>(1);
          out->pPrinterName = p.string(rec.name());
          out->Attributes = rec.attributes();
          break;
        }
        // Reached only for level 6, since the level check above refuses the rest.
        default:
          p.structs<PRINTER_INFO_6>(1)->dwStatus = rec.status();
      }
    });
  });
}

// Only level 6 (the status word) is supported, and Command must be 0; the new status is sent by
// the handle's name.
BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (Level != 6) return fail(ERROR_INVALID_LEVEL);
    if (!pPrinter || Command != 0) return fail(ERROR_INVALID_PARAMETER);
    pb::SetPrinterStatusRequest req;
    req.set_name(h->name);
    req.set_status(reinterpret_cast<PRINTER_INFO_6*>(pPrinter)->dwStatus);
    pb::Reply reply;
    auto ctx = call_context();
    return succeeded(stub().SetPrinterStatus(ctx.get(), req, &reply), reply);
  });
}

// Counts are in characters including the terminator. Example: a default named "Lab" needs 4; a
// caller offering 3 gets *pcchBuffer = 4 and ERROR_INSUFFICIENT_BUFFER, the same as a null buffer.
BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!pcchBuffer) return fail(ERROR_INVALID_PARAMETER);
    pb::Empty req;
    pb::DefaultPrinterReply reply;
    auto ctx = call_context();
    if (!succeeded(stub().GetDefaultPrinter(ctx.get(), req, &reply), reply)) return FALSE;
    std::u16string name = to_utf16(reply.name());
    DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!pszBuffer || *pcchBuffer < needed) {
      *pcchBuffer = needed;
      return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(pszBuffer, name.c_str(), needed * sizeof(WCHAR));
    *pcchBuffer = needed;
    return TRUE;
  });
}

BOOL SetDefaultPrinterW(LPCWSTR pszPrinter) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (!pszPrinter || !*pszPrinter) return fail(ERROR_INVALID_PRINTER_NAME);
    pb::PrinterName req;
    req.set_name(to_utf8(pszPrinter));
    pb::Reply reply;
    auto ctx = call_context();
    return succeeded(stub().SetDefaultPrinter(ctx.get(), req, &reply), reply);
  });
}

// The environment argument is ignored; only level 2 is supported.
BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded) {
  return guarded<BOOL>(FALSE, [&]() -> BOOL {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return FALSE;
    if (Level != 2) return fail(ERROR_INVALID_LEVEL);
    pb::PrinterName req;
    req.set_name(h->name);
    pb::DriverReply reply;
    auto ctx = call_context();
    if (!succeeded(stub().GetPrinterDriver(ctx.get(), req, &reply), reply)) return FALSE;
    const auto& d = reply.driver();
    return pack_into(pDriverInfo, cbBuf, pcbNeeded, [&](Packer& p) {
      auto* out = p.structs<DRIVER_INFO_2W>(1);
      out->cVersion = d.version();
      out->pName = p.string(d.name());
      out->pEnvironment = p.string(d.environment());
      out->pDriverPath = p.string(d.driver_path());
      out->pDataFile = p.string(d.data_file());
      out->pConfigFile = p.string(d.config_file());
    });
  });
}

namespace {

// The printing preferences of a queue as its driver shows them: the driver's user
// interface module (its config file) loaded into this program and asked to prompt.
// Kept loaded: the module's classes may outlive the call in the program's toolkit.
LONG prompt_with_driver_ui(HWND parent, HANDLE printer, const std::string& name) {
  HANDLE opened = nullptr;
  const std::u16string wide = to_utf16(name);
  // Without a caller's handle, a temporary one is opened by name with default access.
  if (!printer && !OpenPrinterW(wide.c_str(), &opened, nullptr)) return -1;
  DWORD needed = 0;
  // The first call only measures, leaving needed with the size; its failure is not checked because
  // the second call reports it.
  GetPrinterDriverW(printer ? printer : opened, nullptr, 2, nullptr, 0, &needed);
  // At least one byte, so data() points at storage even when nothing was measured.
  std::vector<BYTE> buffer(needed ? needed : 1);
  const bool known = GetPrinterDriverW(printer ? printer : opened, nullptr, 2, buffer.data(), needed, &needed);
  // The temporary handle is closed before the result is checked; the driver strings point into
  // buffer, not into the handle.
  if (opened) ClosePrinter(opened);
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  if (!known) return -1;
  if (!driver->pConfigFile || !driver->pConfigFile[0]) {
    SetLastError(ERROR_NOT_SUPPORTED);  // the driver has no user interface
    return -1;
  }
  HMODULE module = LoadLibraryW(driver->pConfigFile);
  if (!module) return -1;
  auto dialog = reinterpret_cast<PFN_DRV_DOCUMENT_PROPERTIES_DIALOG>(
      reinterpret_cast<void*>(GetProcAddress(module, kDrvDocumentPropertiesDialog)));
  // The module is released only when the entry is missing; after a successful lookup it stays
  // loaded.
  if (!dialog) {
    FreeLibrary(module);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return -1;
  }
  // The dialog gets the queue's name, not a handle, and its answer is returned unchanged.
  return dialog(parent, wide.c_str());
}

}  // namespace

// A handle takes precedence over a device name; with neither, the call fails.
LONG DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                         PDEVMODEW pDevModeInput, DWORD fMode) {
  return guarded<LONG>(-1, [&]() -> LONG {
    std::string name;
    if (hPrinter) {
      PrinterHandle* h = printer_handle(hPrinter);
      if (!h) return -1;
      name = h->name;
    } else if (pDeviceName) {
      name = to_utf8(pDeviceName);
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if (fMode & DM_IN_PROMPT) {
      const LONG answer = prompt_with_driver_ui(hWnd, hPrinter, name);
      // Any answer other than IDOK, such as IDCANCEL or -1, ends the call before a device mode is
      // read or written.
      if (answer != IDOK) return answer;
    }
    pb::PrinterRecord rec;
    if (!fetch_printer(name, rec)) return -1;
    // The queue's stored device mode is used when devmode_size accepts it; otherwise
    // default_devmode builds one for the name.
    std::string devmode = orvena::spooler::devmode_size(rec.devmode().data(), rec.devmode().size())
                              ? rec.devmode()
                              : orvena::spooler::default_devmode(name);
    // fMode 0 asks only for the size a caller's output buffer needs.
    if (fMode == 0) return static_cast<LONG>(devmode.size());
    auto* merged = reinterpret_cast<DEVMODEW*>(devmode.data());
    // DM_IN_BUFFER with a null input is ignored rather than refused.
    if ((fMode & DM_IN_BUFFER) && pDevModeInput) {
      std::size_t in_size = orvena::spooler::devmode_size(pDevModeInput, 64 * 1024);
      if (!in_size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      merge_devmode(*merged, *pDevModeInput);
      // The driver's private part is taken over when it has the queue's size.
      if (pDevModeInput->dmDriverExtra == merged->dmDriverExtra && pDevModeInput->dmSize == merged->dmSize)
        std::memcpy(devmode.data() + merged->dmSize, reinterpret_cast<const char*>(pDevModeInput) + merged->dmSize,
                    merged->dmDriverExtra);
    }
    // The full device mode, public and private parts, is copied, so the output buffer must hold
    // the size a fMode 0 call returned.
    if (fMode & DM_OUT_BUFFER) {
      if (!pDevModeOutput) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
      }
      std::memcpy(pDevModeOutput, devmode.data(), devmode.size());
    }
    // The merged device mode lives only in the local copy; this call does not store it back to the
    // queue.
    return IDOK;
  });
}
