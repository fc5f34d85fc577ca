// A job's progress as the watcher reports it: the job's page counts from the spooler,
// the step of a card its status text names, the percentage, and the status bits' names.
#include <cstdlib>
#include <string>

#include "manager/spooler-thread.h"
#include "platform/base/win32-errors.h"
#include "platform/spooler/winspool.h"
#include "trace/trace.h"

namespace {

// The monitor's texts while it prints one card, in order; the last one ends the card.
const char16_t* const kCardSteps[] = {
    u"waiting for card",      u"encoding the chip",      u"encoding track",
    u"printing panel Yellow", u"printing panel Magenta", u"printing panel Cyan",
    u"printing panel Key",    u"printing panel Overlay", u"card printed without errors"};
// Index of "card printed without errors"; reaching it reports 100% whatever the page counts say.
constexpr int kLastStep = 8;
// One per kCardSteps entry; each card counts as nine equal steps in the percentage.
constexpr unsigned kStepsPerCard = 9;

// Names in bit order: bit 0 is JOB_STATUS_PAUSED (0x1) and bit 14 is JOB_STATUS_RENDERING_LOCALLY
// (0x4000), matching the spooler's status flags.
const char* const kStatusNames[] = {
    "JOB_STATUS_PAUSED",   "JOB_STATUS_ERROR",        "JOB_STATUS_DELETING",          "JOB_STATUS_SPOOLING",
    "JOB_STATUS_PRINTING", "JOB_STATUS_OFFLINE",      "JOB_STATUS_PAPEROUT",          "JOB_STATUS_PRINTED",
    "JOB_STATUS_DELETED",  "JOB_STATUS_BLOCKED_DEVQ", "JOB_STATUS_USER_INTERVENTION", "JOB_STATUS_RESTART",
    "JOB_STATUS_COMPLETE", "JOB_STATUS_RETAINED",     "JOB_STATUS_RENDERING_LOCALLY"};
constexpr std::size_t kStatusNamesMax = 79;

}  // namespace

// Joins the names of bits 0 to 14 with " + ". Status 0x18 gives "JOB_STATUS_SPOOLING +
// JOB_STATUS_PRINTING" and status 0 an empty string. Higher bits are ignored, and the result is
// cut to 79 characters.
std::string job_status_names(DWORD status) {
  std::string names;
  for (int bit = 0; bit < 15; ++bit) {
    if (!(status & (1u << bit))) continue;
    if (!names.empty()) names += " + ";
    names += kStatusNames[bit];
  }
  return names.substr(0, kStatusNamesMax);
}

bool myGetJob(HANDLE printer, DWORD job, int* total, int* printed, WCHAR (*document)[128]) {
  DWORD needed = 0;
  // The first call only asks for the size, so failing with ERROR_INSUFFICIENT_BUFFER is the
  // expected answer.
  if (!GetJobW(printer, job, 2, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    dbg_error("GetJob_1", 0);
    return false;
  }
  // At least one byte is requested, so a null result can only mean the allocation failed.
  auto* info = static_cast<JOB_INFO_2W*>(std::malloc(needed ? needed : 1));
  if (!info) {
    dbg_error("malloc", 0);
    return false;
  }
  if (!GetJobW(printer, job, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
    dbg_error("GetJob_2", 0);
    std::free(info);
    return false;
  }
  *total = static_cast<int>(info->TotalPages);
  *printed = static_cast<int>(info->PagesPrinted);
  if (document) copy_record_text(*document, info->pDocument);
  dbg_print("<B75727>myGetJob(%d): total pages %d, current page %d\n", job, *total, *printed);
  std::free(info);
  return true;
}

int card_step(const WCHAR* text) {
  for (int step = 0; step <= kLastStep; ++step) {
    const std::u16string_view name = kCardSteps[step];
    // A prefix match: "encoding track 2" is step 2. The first step in table order that matches
    // wins.
    if (std::u16string_view(text).substr(0, name.size()) == name) return step;
  }
  return -1;
}

unsigned step_percentage(int step, int total, int printed) {
  if (step == kLastStep) return 100;
  // Unknown steps and non-positive page counts give 0, which also keeps the division below from
  // dividing by zero.
  if (step < 0 || printed + total <= 0) return 0;
  // Example: step 3 with printed 1 and total 2 gives (3 + 9) * 100 / (9 * 3) = 44, since integer
  // division rounds down.
  return (static_cast<unsigned>(step) + kStepsPerCard * static_cast<unsigned>(printed)) * 100 /
         (kStepsPerCard * static_cast<unsigned>(printed + total));
}

unsigned calc_percentage(HANDLE printer, DWORD job, const WCHAR* text) {
  int total = 0, printed = 0;
  if (!myGetJob(printer, job, &total, &printed, nullptr)) return 0;
  const int step = card_step(text);
  if (step == kLastStep) return 100;
  if (step < 0) {
    dbg_print("<B75727>step \"%ws\" not found: returning 0\n", text);
    return 0;
  }
  const unsigned result = step_percentage(step, total, printed);
  dbg_print("<B75727>calc_percentage() returns %d\n", result);
  return result;
}
