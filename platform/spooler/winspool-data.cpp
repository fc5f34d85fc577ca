// Printer data through winspool: the queue's typed values, and the six status
// values the spooler fetches from the port's monitor. Both return an error code.
#include <algorithm>
#include <cstring>

#include "platform/spooler/winspool-private.h"

using namespace orvena::winspool;
using orvena::spooler::to_utf8;

DWORD GetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                      LPDWORD pcbNeeded) {
  return guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!pValueName || !pcbNeeded) return ERROR_INVALID_PARAMETER;
    pb::PrinterDataRequest req;
    req.set_printer(h->name);
    req.set_value_name(to_utf8(pValueName));
    req.set_capacity(pData ? nSize : 0);
    pb::PrinterData reply;
    auto ctx = call_context(120);
    if (DWORD error = rpc_error(stub().GetPrinterData(ctx.get(), req, &reply), reply)) return error;
    if (pType) *pType = reply.type();
    if (reply.from_port()) {
      // The monitor wrote into a buffer of the caller's size and reported its own
      // length; the caller gets both, as when the monitor writes its buffer directly.
      *pcbNeeded = reply.reported();
      std::size_t n = std::min<std::size_t>(reply.data().size(), nSize);
      if (pData && n) std::memcpy(pData, reply.data().data(), n);
      return reply.reported() > nSize ? ERROR_MORE_DATA : ERROR_SUCCESS;
    }
    *pcbNeeded = static_cast<DWORD>(reply.data().size());
    if (reply.data().size() > nSize || (!pData && !reply.data().empty())) return ERROR_MORE_DATA;
    if (!reply.data().empty()) std::memcpy(pData, reply.data().data(), reply.data().size());
    return ERROR_SUCCESS;
  });
}

DWORD SetPrinterDataW(HANDLE hPrinter, LPCWSTR pValueName, DWORD Type, const BYTE* pData, DWORD cbData) {
  return guarded<DWORD>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> DWORD {
    PrinterHandle* h = printer_handle(hPrinter);
    if (!h) return ERROR_INVALID_HANDLE;
    if (!pValueName || (!pData && cbData)) return ERROR_INVALID_PARAMETER;
    pb::SetPrinterDataRequest req;
    req.set_printer(h->name);
    req.set_value_name(to_utf8(pValueName));
    req.set_type(Type);
    if (cbData) req.set_data(std::string(reinterpret_cast<const char*>(pData), cbData));
    pb::Reply reply;
    auto ctx = call_context();
    return rpc_error(stub().SetPrinterData(ctx.get(), req, &reply), reply);
  });
}
