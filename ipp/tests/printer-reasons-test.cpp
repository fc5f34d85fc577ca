// The printer's status values, error codes and ribbon counters as IPP states.
#include <gtest/gtest.h>

#include "ipp/printer-reasons.h"
#include "platform/spooler/winspool.h"

namespace orvena::ipp {
namespace {

// The cases require that "error" as a word of its own gives a reason even with no number ("error
// x" gives OTHER), while "errors" in ordinary text and the empty text give none. Known messages
// such as ribbon, hopper, jam, cover and switched-off each map to their own reason bit.
TEST(PrinterReasons, JobTextsOfAJobWaitingForAnAnswer) {
  const struct {
    const char* text;
    int reasons;
  } cases[] = {
      {"error 13 at card 1: OUT OF RIBBON ERROR", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
      {"error 22 in card 2: TAG END RIBBON ERROR", PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
      {"error 11 at card 1: INPUT HOPPER EMPTY", PAPPL_PREASON_MEDIA_EMPTY},
      {"error 53 at card 3: INPUT CARD ERROR IN PRINT STATION", PAPPL_PREASON_MEDIA_JAM},
      {"error 74: ROTATION ERROR IN FLIP-OVER MODULE", PAPPL_PREASON_MEDIA_JAM},
      {"error 57 at card 1: PRINT HEAD COVER OPEN ERROR", PAPPL_PREASON_COVER_OPEN},
      {"error 105: SWITCHED_OFF", PAPPL_PREASON_OFFLINE},
      {"switched-off", PAPPL_PREASON_OFFLINE},
      {"error 84 at card 1: OUTPUT HOPPER FULL", PAPPL_PREASON_OTHER},
      {"error 5 at card 1: FONT ERROR", PAPPL_PREASON_OTHER},
      {"error x", PAPPL_PREASON_OTHER},
      {"errors are fine", PAPPL_PREASON_NONE},
      {"printing panel K on front, card 1", PAPPL_PREASON_NONE},
      {"card printed without errors", PAPPL_PREASON_NONE},
      {"", PAPPL_PREASON_NONE},
  };
  // The streamed text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(reasons_from_job_text(c.text), c.reasons) << c.text;
}

// Codes 0, 1 and 7 expect no reason. Unlisted codes such as 9 expect OTHER, and 1000 expects
// OFFLINE.
TEST(PrinterReasons, LedStatusAndQueueStatus) {
  const struct {
    std::uint32_t status;
    int reasons;
  } leds[] = {{0, PAPPL_PREASON_NONE},
              {1, PAPPL_PREASON_NONE},
              {2, PAPPL_PREASON_COVER_OPEN},
              {3, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
              {4, PAPPL_PREASON_MEDIA_EMPTY},
              {5, PAPPL_PREASON_OTHER},
              {6, PAPPL_PREASON_MARKER_SUPPLY_LOW},
              {7, PAPPL_PREASON_NONE},
              {9, PAPPL_PREASON_OTHER},
              {10, PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
              {1000, PAPPL_PREASON_OFFLINE}};
  for (const auto& c : leds) EXPECT_EQ(reasons_from_led_status(c.status), c.reasons) << "LED status " << c.status;
  EXPECT_EQ(reasons_from_queue_status(0), PAPPL_PREASON_NONE);
  EXPECT_EQ(reasons_from_queue_status(PRINTER_STATUS_OFFLINE), PAPPL_PREASON_OFFLINE);
  // Each spooler flag sets its own reason bit, so combined flags must give the bitwise OR of their
  // reasons.
  EXPECT_EQ(reasons_from_queue_status(PRINTER_STATUS_OFFLINE | PRINTER_STATUS_ERROR),
            PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER);
}

// The gauge is the counter as a percentage of the total, so 150 of 1000 gives 15. A zero total
// gives -1 instead of dividing by zero.
TEST(PrinterReasons, RibbonLevelAsTheTrayGaugeShowsIt) {
  EXPECT_EQ(ribbon_level(1000, 150), 15);
  EXPECT_EQ(ribbon_level(1000, 1000), 100);
  EXPECT_EQ(ribbon_level(1000, 0), 0);
  EXPECT_EQ(ribbon_level(0, 10), -1);
  // 4000000000 is above INT_MAX, so this case also checks that a huge counter is clamped to 100
  // and does not wrap.
  EXPECT_EQ(ribbon_level(100, 4000000000u), 100) << "a counter above the total stays a percentage";
}

}  // namespace
}  // namespace orvena::ipp
