// Card error codes: the printer's (1 to 99) and the host's own (100 to 108), and
// the message text of each.
#pragma once

#include <string_view>

namespace orvena::cardlang {

enum : int {
  kOk = 0,
  // Printer codes the system acts on.
  kErrParameter = 2,
  kErrAbsentOption = 9,
  kErrRibbonDetection = 14,
  kErrInputCardFlipover = 23,
  kErrInputCardContact = 33,
  kErrOutputCardContact = 34,
  kErrInputCardPrint = 53,
  kErrOutputCardPrint = 54,
  kErrOutputHopperFull = 84,
  // The host's own codes; never sent by a printer.
  kErrWriteFailure = 100,
  kErrReadFailure = 101,
  kErrUnexpectedAnswer = 102,
  kErrBadCommand = 103,
  kErrSystem = 104,
  kErrSwitchedOff = 105,
  kErrSpooler = 106,
  kErrChipEncoding = 107,
  kErrOpenHopper = 108,
};

// The message of a code; empty for a code without one.
std::string_view error_message(int code);

}  // namespace orvena::cardlang
