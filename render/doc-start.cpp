// The start of a document: the job's query, the job values, the overlay mapping, the
// feed, the ribbon asked again, and the job header.
#include <cstring>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "render/doc-entry.h"
#include "render/job-commands.h"
#include "render/job-names.h"
#include "render/job-values.h"
#include "render/settings-load.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// TotalPages and the card settings' printer name from the spooler's job record.
void query_job(PDEV* pdev, DWORD job_id) {
  // Cleared first, so a job whose record cannot be read reports zero pages rather than the
  // previous document's count.
  pdev->TotalPages = 0;
  DWORD needed = 0;
  // The first call passes no buffer and only learns the size. Failing with
  // ERROR_INSUFFICIENT_BUFFER is the expected outcome; any other error ends the query with
  // TotalPages at 0.
  if (!GetJobW(pdev->hPrinter, job_id, 1, nullptr, 0, &needed)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      dbg_print("<FF0000>GetJob(firstcall) returns %d\n", error);
      return;
    }
  }
  // The buffer is never smaller than a JOB_INFO_1W, so the cast below stays inside it even when
  // the first call reported a size of 0.
  std::vector<BYTE> data(needed < sizeof(JOB_INFO_1W) ? sizeof(JOB_INFO_1W) : needed);
  // A failed second call leaves TotalPages at 0 and the printer name unchanged.
  if (!GetJobW(pdev->hPrinter, job_id, 1, data.data(), DWORD(data.size()), &needed)) {
    dbg_error("GetJob(second call)", 0);
    return;
  }
  const auto* job = reinterpret_cast<const JOB_INFO_1W*>(data.data());
  const SYSTEMTIME& t = job->Submitted;
  dbg_print(
      "<808080>GetJob(): JobId %d, pPrinterName \"%ws\", pMachineName \"%ws\", pUserName \"%ws\", pDocument \"%ws\", "
      "pDatatype \"%ws\", pStatus \"%ws\", Status %d, Priority %d, Position %d, TotalPages %d, PagesPrinted %d, "
      "Submitted on %02d:%02d:%02d.%d\n",
      job->JobId, job->pPrinterName, job->pMachineName, job->pUserName, job->pDocument, job->pDatatype, job->pStatus,
      job->Status, job->Priority, job->Position, job->TotalPages, job->PagesPrinted, t.wHour, t.wMinute, t.wSecond,
      t.wMilliseconds);
  pdev->TotalPages = static_cast<LONG>(job->TotalPages);
  // The name is copied only when the record has one, with MAX_PATH as the size given. Otherwise
  // the name from the stored settings stays in use.
  if (job->pPrinterName) wide_copy(pdev->PlotDM.settings.PrinterName, MAX_PATH, job->pPrinterName);
}

// The feed bits of the settings choose the input: manual, feeder or both.
void take_feed(PDEV* pdev) {
  // Only the feed bits are tested: 1 gives InputType 2, 2 gives 1 and 3 gives 0. Any other value,
  // such as 0, leaves InputType as it was.
  switch (pdev->Flags & kFlagFeedMask) {
    case 1: pdev->InputType = 2; break;
    case 2: pdev->InputType = 1; break;
    case 3: pdev->InputType = 0; break;
    default: break;
  }
}

void ask_ribbon_again(PDEV* pdev) {
  dbg_print("<B75727>ribbon before ask: TypeOfRibbon: %s, TypeOfRibbonRecto: %s, TypeOfRibbonVerso: %s\n",
            ribbon_name(pdev->Cur.TypeOfRibbon), ribbon_name(pdev->Recto.TypeOfRibbon),
            ribbon_name(pdev->Verso.TypeOfRibbon));
  ORVENADATA& settings = pdev->PlotDM.settings;
  // When ask_ribbon fails, all three ribbon types stay as they were. On success the working, front
  // and back ribbons all take the answer, so the header written next sends the newly asked ribbon.
  if (ask_ribbon(&settings)) {
    pdev->Cur.TypeOfRibbon = settings.TypeOfRibbon;
    pdev->Recto.TypeOfRibbon = settings.TypeOfRibbonRecto;
    pdev->Verso.TypeOfRibbon = settings.TypeOfRibbonVerso;
  }
  dbg_print("<B75727>after ask: TypeOfRibbon %s, TypeOfRibbonRecto %s, TypeOfRibbonVerso %s\n",
            ribbon_name(pdev->Cur.TypeOfRibbon), ribbon_name(pdev->Recto.TypeOfRibbon),
            ribbon_name(pdev->Verso.TypeOfRibbon));
}

// Traces the given line and yields FALSE, so each header step can fail in one statement.
BOOL fail_doc(const char* line) {
  dbg_print("%s", line);
  return FALSE;
}

// The job header: head type, ribbon, then the front's (and a back's) print settings.
BOOL write_header(PDEV* pdev) {
  const SIDEDATA& front = pdev->Recto;
  const SIDEDATA& back = pdev->Verso;
  // The head type is written only when both magnetic flags are set. A failure here ends the header
  // before the ribbon is written.
  if ((pdev->Flags & kFlagMagnetic) && (pdev->Flags & kFlagMagneticEnable) &&
      !write_mag_head_type(pdev, pdev->MagHeadType))
    return fail_doc("<FF0000>DrvStartDoc() returns FALSE: Write_Magnetic_Head_Type\n");
  // Each step returns FALSE at the first failed write, so no later setting reaches the job.
  if (!write_ribbon_type(pdev, pdev->Cur.TypeOfRibbon))
    return fail_doc("<FF0000>DrvStartDoc() returns FALSE: Write_Ribbon_Type\n");
  if (!write_luminosity_contrast(pdev, 0, front.Luminosity, front.Contrast)) {
    dbg_print("<FF0000>DrvStartDoc() returns FALSE: Write_Luminosity_Contrast - %d %d\n", front.Luminosity,
              front.Contrast);
    return FALSE;
  }
  if (!write_black_sensibility(pdev, 0, front.BlackSensibility)) {
    dbg_print("<FF0000>DrvStartDoc() returns FALSE: Write_Black_Sensibility(%d)\n", front.BlackSensibility);
    return FALSE;
  }
  // The front code is 0 when the front is all-overlay or the back is magnetic, 2 for no overlay,
  // and 1 otherwise. The back's test comes first: front kOverlayNo with back kOverlayMagn gives 0.
  const int front_overlay = front.OverlayMode == kOverlayAll || back.OverlayMode == kOverlayMagn ? 0
                            : front.OverlayMode == kOverlayNo                                    ? 2
                                                                                                 : 1;
  write_overlay_type(pdev, 0, front_overlay);
  if (!write_polish_sensibility(pdev, 0, front.PolishSensibility))
    return fail_doc("<FF0000>DrvStartDoc() returns FALSE: Write_Polish_Sensibility\n");
  // A single-sided job stops after the front; the back's settings are written only with
  // kFlagDoubleSided.
  if (!(pdev->Flags & kFlagDoubleSided)) return TRUE;

  if (!write_luminosity_contrast(pdev, 1, back.Luminosity, back.Contrast)) {
    dbg_print("<FF0000>DrvStartDoc() returns FALSE: Write_Luminosity_Contrast - %d %d\n", back.Luminosity,
              back.Contrast);
    return FALSE;
  }
  dbg_print("<808080>pPDev->SensibilityKVerso = %d\n", back.BlackSensibility);
  if (!write_black_sensibility(pdev, 1, back.BlackSensibility))
    return fail_doc("<FF0000>DrvStartDoc() returns FALSE: Write_Black_Sensibility\n");
  // The back tests its own kOverlayIso where the front tests the back's kOverlayMagn. For example,
  // back kOverlayIso gives 0 and back kOverlayNo gives 2.
  const int back_overlay = back.OverlayMode == kOverlayAll || back.OverlayMode == kOverlayIso ? 0
                           : back.OverlayMode == kOverlayNo                                   ? 2
                                                                                              : 1;
  write_overlay_type(pdev, 1, back_overlay);
  if (!write_polish_sensibility(pdev, 1, back.PolishSensibility))
    return fail_doc("<FF0000>DrvStartDoc() returns FALSE: Write_Polish_Sensibility\n");
  return TRUE;
}

}  // namespace

}  // namespace orvena::render

using namespace orvena::render;

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  dbg_print("<b>DrvStartDoc(doc name \"%ws\", job id %d<b>)\n", pwszDocName ? pwszDocName : u"", dwJobId);
  PDEV* pdev = pdev_from_surface(pso);
  if (!pdev) {
    dbg_print("<FF0000>DrvStartDoc() returns FALSE: null PDEV\n");
    return FALSE;
  }
  // A zero job id returns at once with no query and no header, and PageCount and JobId keep their
  // earlier values.
  if (dwJobId == 0) {
    dbg_print("<158015>null job id: skip returning TRUE\n");
    return TRUE;
  }
  query_job(pdev, dwJobId);
  // An empty printer name in the settings falls back to the device name in the devmode.
  const LPCWSTR printer =
      pdev->PlotDM.settings.PrinterName[0] ? pdev->PlotDM.settings.PrinterName : pdev->PlotDM.dm.dmDeviceName;
  read_job_values(pdev->hPrinter, printer, &g_job_values);

  // Mapped from the settings, not from the record: a second document on the device must
  // not map the working codes of the first one again.
  const BYTE* modes = pdev->PlotDM.settings.OverlayMode;
  dbg_print("<808080>overlay mode before: front %s, back %s, card %s\n", overlay_setting_name(modes[kFront]),
            overlay_setting_name(modes[kBack]), card_name(pdev->CardType));
  pdev->Recto.OverlayMode = map_overlay_mode(modes[kFront], pdev->CardType);
  pdev->Verso.OverlayMode = map_overlay_mode(modes[kBack], pdev->CardType);
  dbg_print("<808080>overlay mode after: front %s, back %s\n", overlay_code_name(pdev->Recto.OverlayMode),
            overlay_code_name(pdev->Verso.OverlayMode));

  // Reset per document because DrvStartPage adds one before each page and DrvEndDoc calls card_end
  // when a double-sided job's count is odd. For example, three pages give 3, so the last card is
  // finished at the end of the document.
  pdev->PageCount = 0;
  pdev->JobId = dwJobId;
  take_feed(pdev);
  // The ribbon is asked before the header because the header writes Cur.TypeOfRibbon.
  ask_ribbon_again(pdev);
  // A failed header fails the document even though JobId and PageCount are already set.
  if (!write_header(pdev)) return FALSE;
  dbg_print("<158015>DrvStartDoc() returns TRUE\n");
  return TRUE;
}
