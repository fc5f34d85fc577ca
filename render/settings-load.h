// Reading the card settings record of a queue, its defaults, and the ribbon query that
// takes the ribbon from the printer's ribbon tag (through the language monitor).
#pragma once

#include "platform/base/win32-types.h"
#include "render/settings-record.h"

namespace orvena::render {

// Reads "OrvenaData" (exactly 872 binary bytes) of the queue into the record. A record
// without the keep-double-side bit loads single-sided.
BOOL Load_Settings(HANDLE hPrinter, ORVENADATA* settings);

// Fills the defaults, the ribbon asked from the printer named in the record.
void Load_Default(ORVENADATA* settings);

// Asks the printer named in the record for "RFID" and updates the ribbon fields; TRUE
// only when the printer found a ribbon tag.
BOOL ask_ribbon(ORVENADATA* settings);

// The ribbon class of the three "RFID" bytes (b0 non-zero: a tag was read).
WORD ribbon_class(BYTE b1, BYTE b2);

// Sets the ribbon types and the ribbon bits of Flags from RibbonClass and BlackBack.
void update_ribbon(ORVENADATA* settings);

}  // namespace orvena::render
