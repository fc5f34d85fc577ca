// The tables from the printer's status values and error codes to IPP reasons.
#include "ipp/printer-reasons.h"

#include <algorithm>
#include <charconv>

#include "platform/spooler/winspool.h"

namespace orvena::ipp {

namespace {

// Error codes of a card stuck on its way through the printer's stations.
constexpr unsigned kJamCodes[] = {23, 24, 26, 33, 34, 36, 43, 44, 46, 53, 54, 55, 56, 63, 64, 66, 74};

pappl_preason_t reasons_from_error_code(unsigned code) {
  if (std::find(std::begin(kJamCodes), std::end(kJamCodes), code) != std::end(kJamCodes))
    return PAPPL_PREASON_MEDIA_JAM;
  switch (code) {
    case 11: return PAPPL_PREASON_MEDIA_EMPTY;  // input hopper empty
    case 13:
    case 22: return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;  // out of ribbon, tag end of ribbon
    case 57: return PAPPL_PREASON_COVER_OPEN;           // print head cover open
    case 105: return PAPPL_PREASON_OFFLINE;             // switched off or disconnected
    default: return PAPPL_PREASON_OTHER;
  }
}

}  // namespace

pappl_preason_t reasons_from_queue_status(DWORD status) {
  int reasons = PAPPL_PREASON_NONE;
  if (status & PRINTER_STATUS_OFFLINE) reasons |= PAPPL_PREASON_OFFLINE;
  if (status & PRINTER_STATUS_ERROR) reasons |= PAPPL_PREASON_OTHER;
  return static_cast<pappl_preason_t>(reasons);
}

pappl_preason_t reasons_from_led_status(std::uint32_t status) {
  switch (status) {
    case 2: return PAPPL_PREASON_COVER_OPEN;
    case 3:
    case 10: return PAPPL_PREASON_MARKER_SUPPLY_EMPTY;  // no ribbon, end of ribbon
    case 4: return PAPPL_PREASON_MEDIA_EMPTY;
    case 5:
    case 9: return PAPPL_PREASON_OTHER;  // output hopper open or full, a ribbon not allowed
    case 6: return PAPPL_PREASON_MARKER_SUPPLY_LOW;
    case kStatusUnknown: return PAPPL_PREASON_OFFLINE;
    default: return PAPPL_PREASON_NONE;  // ready, sleeping, cleaning due: the printer still prints
  }
}

pappl_preason_t reasons_from_job_text(const std::string& text) {
  if (text == "switched-off") return PAPPL_PREASON_OFFLINE;
  if (text.rfind("error ", 0) != 0) return PAPPL_PREASON_NONE;
  unsigned code = 0;
  const char* first = text.data() + 6;
  const auto [end, problem] = std::from_chars(first, text.data() + text.size(), code);
  if (problem != std::errc() || end == first) return PAPPL_PREASON_OTHER;
  return reasons_from_error_code(code);
}

int ribbon_level(std::uint32_t total, std::uint32_t left) {
  if (total == 0) return -1;
  return static_cast<int>(std::min<std::uint64_t>(100, std::uint64_t{left} * 100 / total));
}

}  // namespace orvena::ipp
