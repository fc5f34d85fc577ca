// The card commands of the job, formatted as the printer's language writes them and
// sent with one spooler write each.
#include "render/job-commands.h"

#include <cstdio>

#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace orvena::render {

namespace {

// Every command below is framed as ESC, the command text, then a carriage return.
constexpr char kEsc = 0x1B;
constexpr char kCr = 0x0D;

// A zero or negative snprintf result returns FALSE and nothing is written.
BOOL write_text(PDEV* pdev, const char* text, int length) {
  return length > 0 && write_job(pdev, text, static_cast<DWORD>(length));
}

// Adapter with the PanelWriter callback shape; the context is the PDEV that job_writer puts in.
BOOL write_panel_bytes(void* context, const BYTE* bytes, DWORD size) {
  return write_job(static_cast<PDEV*>(context), bytes, size);
}

}  // namespace

// Succeeds only when WritePrinter succeeds and reports all size bytes written; a short write
// counts as a failure.
BOOL write_job(PDEV* pdev, const void* bytes, DWORD size) {
  DWORD written = 0;
  return WritePrinter(pdev->hPrinter, const_cast<void*>(bytes), size, &written) && written == size;
}

PanelWriter job_writer(PDEV* pdev) { return PanelWriter{write_panel_bytes, pdev}; }

BOOL write_mag_head_type(PDEV* pdev, int type) {
  char buffer[30];
  return write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "%cpSMC %d%c", kEsc, type, kCr));
}

BOOL write_ribbon_type(PDEV* pdev, WORD ribbon) {
  char buffer[30];
  // Only the low byte of the ribbon value is sent, e.g. 0x0102 goes out as 2.
  return write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "%cpSTF %d%c", kEsc, ribbon & 0xFF, kCr));
}

BOOL write_luminosity_contrast(PDEV* pdev, int side, int luminosity, int contrast) {
  // Only upper bounds are checked, so negative values pass; side 1, luminosity 10, contrast 5
  // gives ESC "pSCc 1 10 5" CR.
  if (side > 1 || luminosity > 20 || contrast > 20) return FALSE;
  char buffer[30];
  return write_text(pdev, buffer,
                    std::snprintf(buffer, sizeof buffer, "%cpSCc %d %d %d%c", kEsc, side, luminosity, contrast, kCr));
}

BOOL write_black_sensibility(PDEV* pdev, int side, int value) {
  if (side > 1) return FALSE;
  char buffer[30];
  // Values above 15 are sent as 15 rather than refused, e.g. 20 goes out as 15.
  return write_text(pdev, buffer,
                    std::snprintf(buffer, sizeof buffer, "%cpSBc %d %d%c", kEsc, side, value > 15 ? 15 : value, kCr));
}

BOOL write_overlay_type(PDEV* pdev, int side, int code) {
  if (side > 1 || code > 2) return FALSE;
  char buffer[30];
  return write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "%cpSTO %d %d%c", kEsc, side, code, kCr));
}

BOOL write_polish_sensibility(PDEV* pdev, int side, int value) {
  if (side > 1 || value > 10) return FALSE;
  char buffer[30];
  return write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "%cpSVc %d %d%c", kEsc, side, value, kCr));
}

BOOL write_card_move(PDEV* pdev, int from, int to) {
  char buffer[30];
  return write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "%cmCM %d %d%c", kEsc, from, to, kCr));
}

// On a double-sided job odd PageCount values are fronts and even ones backs, e.g. page 4 is the
// back of the second card.
bool is_back_page(const PDEV* pdev) { return (pdev->Flags & kFlagDoubleSided) && pdev->PageCount % 2 == 0; }

BOOL card_start(PDEV* pdev) {
  // InputType 0 maps to 9 and any other value to InputType - 1 (3 gives 2); without manual feed
  // the input is 0 whatever InputType holds.
  int input = pdev->InputType == 0 ? 9 : pdev->InputType - 1;
  if (!(pdev->Flags & kFlagFeedManual)) input = 0;
  // OutputType 3 maps to 9, 0 and 2 map to 0, and any other value maps to 1.
  const int output = pdev->OutputType == 3 ? 9 : pdev->OutputType == 0 || pdev->OutputType == 2 ? 0 : 1;
  dbg_print("\tinput source: %d -> %d\n", pdev->InputType, input);
  dbg_print("\toutput source: %d -> %d\n", pdev->OutputType, output);
  char buffer[30];
  if (!write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "\x1BpSCIO %d %d%c", input, output, kCr)))
    return FALSE;
  if (!write_card_move(pdev, 1, 2)) return FALSE;
  // The chip station is visited only on fronts, so on a double-sided job just the first pass of
  // each card goes through it.
  const bool front = !(pdev->Flags & kFlagDoubleSided) || pdev->PageCount % 2 == 1;
  if (pdev->ChipKind != 0 && (pdev->Flags & kFlagChipMarkers) && front) {
    // ChipKind 1 sends "1 0", ChipKind 2 sends "0 1", and any other non-zero value sends "0 0".
    const int length = std::snprintf(buffer, sizeof buffer, "\x1BpSPSC %d %d\r", pdev->ChipKind == 1 ? 1 : 0,
                                     pdev->ChipKind == 2 ? 1 : 0);
    if (!write_text(pdev, buffer, length) || !write_card_move(pdev, 2, 3) || !write_card_move(pdev, 3, 2)) return FALSE;
  }
  return write_card_move(pdev, 2, 5);
}

// Write results are ignored, so a failed write does not stop the following ones.
void back_side_start(PDEV* pdev) {
  write_card_move(pdev, 5, 2);
  char buffer[30];
  write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "%cmRp 1%c", kEsc, kCr));
  write_card_move(pdev, 2, 5);
}

BOOL track_commands(PDEV* pdev) {
  // with_data counts the tracks written and last holds the highest one; with exactly one track the
  // final command names it, with two or three it names 0.
  int with_data = 0, last = 0;
  for (int track = 1; track <= 3; ++track) {
    const char* data = pdev->TrackData[track - 1];
    // A track whose first byte is 0 has no data and is skipped.
    if (data[0] == 0) continue;
    char buffer[8 + sizeof pdev->TrackData[0] + 8];
    // The precision caps the copied data at one byte less than the array, so the text never runs
    // past the array even without a terminator.
    const int length = std::snprintf(buffer, sizeof buffer, "%ceMb %d %.*s%c", kEsc, track,
                                     int(sizeof pdev->TrackData[0] - 1), data, kCr);
    if (!write_text(pdev, buffer, length)) return FALSE;
    ++with_data;
    last = track;
  }
  if (with_data > 0) {
    char buffer[30];
    write_text(pdev, buffer, std::snprintf(buffer, sizeof buffer, "%ceMw %d%c", kEsc, with_data == 1 ? last : 0, kCr));
  }
  return TRUE;
}

BOOL card_end(PDEV* pdev) {
  // For any output other than 2 the card makes the same two moves, whether or not more pages
  // follow.
  if (pdev->OutputType != 2) return write_card_move(pdev, 5, 2) && write_card_move(pdev, 2, 7);
  // Double-sided: another card follows only after a back side that is not the last page, e.g.
  // PageCount 2 of 4 moves to 61 and 4 of 4 to 6; single-sided: any page before the last.
  const bool more = (pdev->Flags & kFlagDoubleSided) ? pdev->PageCount % 2 == 0 && pdev->PageCount < pdev->TotalPages
                                                     : pdev->PageCount < pdev->TotalPages;
  return write_card_move(pdev, 5, more ? 61 : 6);
}

}  // namespace orvena::render
