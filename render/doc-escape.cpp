// The escapes a card job takes: the support query, the copy count, and the pass-through
// that puts an application's own card commands into the job.
#include <cstring>

#include "platform/base/byte-order.h"
#include "platform/base/win32-errors.h"
#include "platform/gdi/wingdi.h"
#include "platform/spooler/winspool.h"
#include "render/doc-entry.h"
#include "render/pdev.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// Escape numbers compared directly; the same numbers appear in the support table below.
constexpr ULONG kSetCopyCount = 17;
constexpr ULONG kGetTechnology = 20;

// The input is the 4-byte escape number asked about; 1 means supported, and 0 covers both
// listed-unsupported and unknown codes, which differ only in the trace.
ULONG query_support(ULONG cjIn, const void* pvIn) {
  if (cjIn != 4 || !pvIn) {
    dbg_print("<FF0000>DrvEscape(QUERYESCSUPPORT): invalid arguments\n");
    return 0;
  }
  const DWORD asked = *static_cast<const DWORD*>(pvIn);
  static const struct {
    DWORD code;
    const char* name;
    ULONG supported;
  } known[] = {{8, "QUERYESCSUPPORT", 1},
               {17, "SETCOPYCOUNT", 1},
               {19, "PASSTHROUGH", 1},
               {25, "DRAWPATTERNRECT unsupported", 0},
               {38, "POSTSCRIPT_IGNORE unsupported", 0},
               {2049, "METAFILE_DRIVER unsupported", 0},
               {4115, "POSTSCRIPT_PASSTHROUGH unsupported", 0},
               {4117, "POSTSCRIPT_IDENTIFY unsupported", 0}};
  for (const auto& k : known) {
    if (k.code != asked) continue;
    dbg_print("<b>DrvEscape(QUERYESCSUPPORT):</b> %s\n", k.name);
    return k.supported;
  }
  dbg_print("<FF0000><b>DrvEscape(QUERYESCSUPPORT):</b> unsupported %d\n", asked);
  return 0;
}

ULONG set_copy_count(PDEV* pdev, ULONG cjIn, const void* pvIn, ULONG cjOut, void* pvOut) {
  dbg_print("<b>DrvEscape(SETCOPYCOUNT)\n");
  // memcpy reads the count without assuming the input is aligned.
  if (!pvIn || cjIn < sizeof(DWORD)) return 0;
  DWORD copies = 0;
  std::memcpy(&copies, pvIn, sizeof copies);
  // Zero copies is refused and leaves the devmode as it was.
  if (copies == 0) return 0;
  pdev->PlotDM.dm.dmCopies = static_cast<short>(copies);
  // Echoes the accepted count, cut to cjOut bytes when the buffer is smaller.
  if (pvOut && cjOut) std::memcpy(pvOut, &copies, cjOut < sizeof copies ? cjOut : sizeof copies);
  return 1;
}

ULONG pass_through(PDEV* pdev, ULONG cjIn, const void* pvIn) {
  dbg_print("<b>DrvEscape(PASSTHROUGH)\n");
  // An aborted job is flagged on the PDEV and nothing is written.
  if (EngCheckAbort(pdev->LastSurface)) {
    pdev->JobFlags |= kJobAborted;
    dbg_print("<FF0000>DrvEscape(PASSTHROUGH): Job Canceled\n");
    return 0;
  }
  // Checked first so that cjIn - 2 below cannot wrap around.
  if (!pvIn || cjIn <= 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    dbg_print("<FF0000>DrvEscape(PASSTHROUGH): cjIn<=2 or pvIn==NULL => nothing to output\n");
    return 0;
  }
  const BYTE* in = static_cast<const BYTE*>(pvIn);
  // The input is a 2-byte little-endian count followed by the bytes: cjIn 10 with count 8 writes 8
  // bytes, while count 9 fails since 10 - 2 < 9.
  const DWORD count = load_le16(in);
  if (count == 0) {
    dbg_print("<FF0000>DrvEscape(PASSTHROUGH): first 2 bytes are zero\n");
    return 0;
  }
  if (cjIn - 2 < count) {
    dbg_print("<FF0000>\tDrvEscape(PASSTHROUGH): cjIn too small (%d) OR wCount is zero/too big %d)\n", cjIn, count);
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  DWORD written = 0;
  // A short write counts as failure; on success the escape returns the number of bytes written.
  if (!WritePrinter(pdev->hPrinter, const_cast<BYTE*>(in + 2), count, &written) || written != count) {
    dbg_print("<FF0000>DrvEscape(PASSTHROUGH): WritePrinter() FAILED, cbWritten=%ld bytes\n", written);
    return 0;
  }
  return count;
}

}  // namespace

}  // namespace orvena::render

using namespace orvena::render;

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  PDEV* pdev = pdev_from_surface(pso);
  if (!pdev) {
    dbg_print("<FF0000>DrvEscape: Invalid pPDev\n");
    return 0;
  }
  switch (iEsc) {
    case QUERYESCSUPPORT: return query_support(cjIn, pvIn);
    case kSetCopyCount: return set_copy_count(pdev, cjIn, pvIn, cjOut, pvOut);
    case PASSTHROUGH: return pass_through(pdev, cjIn, pvIn);
    // Refused with the same error as unknown codes; only the trace text differs.
    case kGetTechnology:
      dbg_print("<b>DrvEscape(GETTECHNOLOGY):</b> unsupported\n");
      SetLastError(ERROR_INVALID_FUNCTION);
      return 0;
    default:
      dbg_print("<FF0000><b>DrvEscape(Unsupported Escape Code):</b> %d\n", iEsc);
      SetLastError(ERROR_INVALID_FUNCTION);
      return 0;
  }
}
