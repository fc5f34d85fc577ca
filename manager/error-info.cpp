// The error information table and the printer status texts.
#include "manager/error-info.h"

#include <algorithm>
#include <iterator>

namespace {

// Texts shared by many codes: each table entry points at the same string, so changing one here
// changes the text of every code that uses it.
constexpr const char* kCommunication = "Communication Error";
constexpr const char* kHardware = "Hardware Error";
constexpr const char* kJam = "Card Jam Error";

// Ascending by code.
constexpr ErrorInfo kErrors[] = {
    {1, kCommunication, 1, false, false},
    {2, kCommunication, 1, false, false},
    {3, kCommunication, 1, false, false},
    {4, kCommunication, 1, false, false},
    {5, kCommunication, 1, false, false},
    {6, "Memory Error", 1, false, false},
    {7, kCommunication, 1, false, false},
    {8, "MANUAL CARD INSERTION ERROR", 2, false, true},
    {9, "Configuration Error", 1, false, false},
    {10, kHardware, 1, false, false},
    {11, "Input Hopper Empty\nPlease fill it and press Retry or Abort", 2, false, true},
    {12, "WIFI Communication Error", 1, false, false},
    {13, "End of ribbon\nPlease replace the ribbon and press Retry/Abort", 2, false, true},
    {14, "RIBBON DETECTION ERROR\nPlease check ribbon and settings, remove card if present", 1, false, true},
    {15, "RIBBON PROBLEMS\nPlease check ribbon and settings, remove card if present", 1, false, true},
    {17, "Unknown Ribbon", 1, false, true},
    {18, "Ribbon Tag Error", 1, false, true},
    {19, "Ribbon Tag Error", 1, false, true},
    {20, "End of ribbon", 1, false, true},
    {21, "Ribbon Detection Error", 1, false, false},
    {22, "End of Ribbon", 1, false, true},
    {23, "Card feeding error\nPlease remove the card from flipover", 1, false, true},
    {24, "Card jam error", 1, false, true},
    {25, "Ribbon unknown", 2, false, false},
    {26, kJam, 1, false, false},
    {33, "Card Jam Error\nPlease remove the card from chip reader", 1, false, true},
    {34, "Card Jam Error\nPlease remove the card from chip encoder", 1, false, true},
    {36, kJam, 1, false, false},
    {43, kJam, 1, false, true},
    {44, kJam, 1, false, true},
    {46, kJam, 1, false, true},
    {53, "Card Jam Error\nPlease remove the card from print station", 1, false, true},
    {54, "Card Jam Error\nPlease remove the card from print station", 1, false, true},
    {55, kJam, 1, false, false},
    {56, kJam, 1, false, false},
    {57, "Print Head Cover Open\nPlease close the cover and press Retry/Abort", 1, false, true},
    {58, "Printer Temperature Error", 1, false, true},
    {59, kHardware, 1, false, false},
    {63, kJam, 1, false, true},
    {64, kJam, 1, false, true},
    {66, kJam, 1, false, true},
    {74, kJam, 1, false, true},
    {75, "Smart Encoder Error", 1, false, true},
    {81, "Magnetic Encoder Error", 1, false, true},
    {82, "Magnetic Encoder Error", 1, false, true},
    {83, "Magnetic Encoder Error", 1, false, true},
    {84, "OUTPUT HOPPER FULL/OPEN\nPlease verify the Hopper and its cover", 2, true, false},
    {87, "TAGGED RIBBON NOT ALLOWED", 1, false, false},
    {100, kCommunication, 1, false, true},
    {101, kCommunication, 1, false, true},
    {102, kCommunication, 1, false, true},
    {103, kCommunication, 1, false, false},
    {104, "System Error", 1, false, false},
    {105, "PRINTER SWITCHED OFF\nPlease power-on the printer", 1, false, false},
    {106, "SPOOLER_ERROR", 1, false, false},
    {107, "CHIP ENCODING ERROR", 1, false, true},
    {108, "OUTPUT HOPPER FULL/OPEN\nPlease verify the Hopper and its cover", 2, true, false},
};

// Indexed directly by the printer status value, so the order is the meaning: 0 is "Printer ready",
// 2 "Printhead cover open" and 11 "Advanced cleaning suggested". An entry inserted in the middle
// would shift every later status.
constexpr const char* kStatusTexts[] = {"Printer ready",
                                        "Printer sleeping\n(click on printer icon to wake up)",
                                        "Printhead cover open",
                                        "No Ribbon",
                                        "Input Hopper Empty",
                                        "Output hopper open or full",
                                        "Near end of ribbon",
                                        "Standard cleaning required",
                                        "Standard cleaning suggested",
                                        "Not allowed ribbon",
                                        "End of ribbon",
                                        "Advanced cleaning suggested"};

// The only status value beyond the table that still has a text; printer_status_text checks for it
// after the index test fails.
constexpr std::uint32_t kStatusUnknown = 1000;

}  // namespace

// Finds the entry by binary search, which works only while kErrors stays ascending by code. An
// entry added out of order can make it and others unfindable. Codes absent from the table, such as
// 16 or 27, give nullptr.
const ErrorInfo* error_info(std::uint32_t code) {
  // lower_bound returns the first entry whose code is not below the wanted one: for 16 that is the
  // entry of 17, and for 200 it is the end.
  const auto* found = std::lower_bound(std::begin(kErrors), std::end(kErrors), code,
                                       [](const ErrorInfo& e, std::uint32_t c) { return e.code < c; });
  // Both kinds of miss are refused here: the end iterator for 200, and the entry of 17 for 16
  // because its code differs.
  return found != std::end(kErrors) && found->code == code ? found : nullptr;
}

const char* printer_status_text(std::uint32_t status) {
  // The table holds 12 texts, so values 0 to 11 index it directly.
  if (status < std::size(kStatusTexts)) return kStatusTexts[status];
  // Every other value, from 12 to 999 or above 1000, gives nullptr, which callers must check
  // before showing it.
  return status == kStatusUnknown ? "Printer offline" : nullptr;
}
