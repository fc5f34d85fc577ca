// The Xcv entries, which only answer (nothing in the system calls them), and Shutdown.
#include "platform/base/win32-errors.h"
#include "netport/kpx-private.h"
#include "trace/trace.h"

namespace orvena::kpx {

BOOL KPX_XcvOpenPort(HANDLE, LPCWSTR pszObject, ACCESS_MASK, PHANDLE phXcv) {
  dbg_print("<b>KPX_XcvOpenPort(%ws)\n", pszObject);
  if (phXcv) *phXcv = nullptr;
  return TRUE;
}

DWORD KPX_XcvDataPort(HANDLE, LPCWSTR pszDataName, PBYTE, DWORD, PBYTE, DWORD, PDWORD pcbOutputNeeded) {
  dbg_print("<b>KPX_XcvDataPort(method %ws)\n", pszDataName);
  if (pcbOutputNeeded) *pcbOutputNeeded = 0;
  return ERROR_INVALID_PARAMETER;
}

BOOL KPX_XcvClosePort(HANDLE) {
  dbg_print("<b>KPX_XcvClosePort()\n");
  return TRUE;
}

void KPX_Shutdown(HANDLE) {
  dbg_print("<b>KPX_Shutdown()\n");
  // The poller must not run on into a library whose state is being torn down.
  poller_stop();
}

}  // namespace orvena::kpx
