// The entry points the engine calls first and last: the query, the enable with the
// function table, and the disable.
#include "platform/base/win32-errors.h"
#include "render/doc-entry.h"
#include "render/drawing-hooks.h"
#include "render/pdev.h"
#include "render/plotgpc-cache.h"
#include "trace/trace.h"

namespace {

// Reported back as iDriverVersion and also used as the lowest engine version accepted; an engine
// with a smaller number is refused.
constexpr ULONG kDriverVersion = 0x20000;

// The 25 entries in the engine's order: device and surface, documents and pages,
// the escape and the thirteen drawing hooks. The count given is what it lists.
DRVFN g_functions[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DrvDisableSurface)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(&DrvSendPage)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(&DrvStartPage)},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&DrvStartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&DrvEndDoc)},
    {INDEX_DrvDisableDriver, reinterpret_cast<PFN>(&DrvDisableDriver)},
    {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(&DrvResetPDEV)},
    {INDEX_DrvEscape, reinterpret_cast<PFN>(&DrvEscape)},
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&DrvBitBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&DrvCopyBits)},
    {INDEX_DrvFillPath, reinterpret_cast<PFN>(&DrvFillPath)},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&DrvStretchBlt)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&DrvStrokeAndFillPath)},
    {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&DrvStrokePath)},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(&DrvTextOut)},
    {INDEX_DrvAlphaBlend, reinterpret_cast<PFN>(&DrvAlphaBlend)},
    {INDEX_DrvGradientFill, reinterpret_cast<PFN>(&DrvGradientFill)},
    {INDEX_DrvLineTo, reinterpret_cast<PFN>(&DrvLineTo)},
    {INDEX_DrvStretchBltROP, reinterpret_cast<PFN>(&DrvStretchBltROP)},
    {INDEX_DrvTransparentBlt, reinterpret_cast<PFN>(&DrvTransparentBlt)},
    {INDEX_DrvPlgBlt, reinterpret_cast<PFN>(&DrvPlgBlt)},
};

}  // namespace

BOOL DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  // Only the user-mode query is answered; any other mode fails with ERROR_INVALID_PARAMETER.
  if (dwMode != DRVQUERY_USERMODE) {
    dbg_print("<FF0000>Unknown dwMode in DrvQueryDriverInfo: %d\n", dwMode);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The needed size is reported before the buffer check, so a caller that passes no buffer learns
  // it needs sizeof(DWORD) even though the call fails.
  if (pcbNeeded) *pcbNeeded = sizeof(DWORD);
  if (!pBuffer || cbBuf < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *static_cast<DWORD*>(pBuffer) = 1;  // runs in user mode
  return TRUE;
}

// All checks come before anything is filled in, so a refused call leaves pded untouched and the
// plotgpc cache uninitialised.
BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  dbg_print("<b>DrvEnableDriver()</>: EngineVersion=%08lx, RequestedVer=%08lx\n", iEngineVersion, kDriverVersion);
  // Lower engine versions fail with ERROR_BAD_DRIVER_LEVEL; an equal or higher version passes.
  if (iEngineVersion < kDriverVersion) {
    dbg_print("<FF0000>DrvEnableDriver() ret false due to EARLIER VERSION: EngineVersion(%08lx) < Request(%08lx)\n",
              iEngineVersion, kDriverVersion);
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  // The engine's buffer must hold at least 12 bytes; a smaller one, or a null pded, fails with
  // ERROR_INVALID_PARAMETER.
  if (cj < 12 || !pded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000>DrvEnableDriver() ret FALSE: cb=%ld, should be %ld\n", cj, 12);
    return FALSE;
  }
  pded->iDriverVersion = kDriverVersion;
  // The count is derived from the array, so adding or removing an entry keeps c in step; with the
  // table as it stands it is 25.
  pded->c = sizeof g_functions / sizeof g_functions[0];
  pded->pdrvfn = g_functions;
  // The cache is set up only after the table has been handed over; DrvDisableDriver frees it.
  orvena::render::plotgpc_cache_init();
  dbg_print("<158015>return TRUE\n");
  return TRUE;
}

// Releases the cache that DrvEnableDriver set up with plotgpc_cache_init, and has no result to
// report.
void DrvDisableDriver() {
  dbg_print("<b>DrvDisableDriver()\n");
  orvena::render::plotgpc_cache_free();
  dbg_print("<158015>return TRUE\n");
}
