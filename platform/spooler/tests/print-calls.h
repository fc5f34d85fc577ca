// The spooler calls the printing tests of every module repeat: spooling a RAW job.
#pragma once

#include <string>

#include "platform/base/win32-types.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler::testing {

// Spools `data` to the printer as one RAW job named `document` (opened with `devmode`
// when given); returns the job id (0 on failure).
DWORD print_raw(const std::u16string& printer, const std::string& data, const DEVMODEW* devmode = nullptr,
                const char16_t* document = u"test document");

}  // namespace orvena::spooler::testing
