// The printer's text answers, with each field at the character position the host
// reads it from. Every answer ends with 0x06.
#pragma once

#include <cstdint>
#include <string>

#include "tools/vprinter/printer-config.h"

namespace orvena::vprinter {

std::string answer_version(const PrinterConfig& config);                    // Vers
std::string answer_configuration(const PrinterConfig& config);              // Vers 0
// pGSM; card_position: where a card inside stands (0 for none).
std::string answer_card_sensors(bool card_in_manual_feeder, int card_position);
std::string answer_ribbon_tag(const PrinterConfig& config, bool ribbon_in); // pGTF
std::string answer_supplies(const PrinterConfig& config);                   // pGFCnt
std::string answer_output_hopper(bool full);                                // pGSO
std::string answer_serial(const PrinterConfig& config);                      // pGSN
std::string answer_led_status(int status);                                  // pLSt
std::string answer_cleaning_counters(const PrinterConfig& config);          // pGCP
std::string answer_sleep_times(const PrinterConfig& config);                // pGPST
std::string answer_track(const std::string& data);                          // eMr

// LED status numbers the tray application knows.
enum LedStatus : int {
  kLedReady = 0,
  kLedCoverOpen = 2,
  kLedNoRibbon = 3,
  kLedInputEmpty = 4,
  kLedOutputFull = 5,
  kLedNearEndOfRibbon = 6,
  kLedEndOfRibbon = 10,
};

}  // namespace orvena::vprinter
