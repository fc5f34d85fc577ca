// The spooler calls the printing tests of every module repeat: adding a queue, spooling a RAW job
// of random bytes.
#pragma once

#include <string>

#include "platform/base/win32-types.h"
#include "platform/spooler/winspool.h"

namespace orvena::spooler::testing {

// Adds a queue on the port with the driver (print processor "WinPrint"); returns its
// handle for the caller to close, nullptr on failure (the last error says why).
HANDLE add_printer(const char16_t* name, const char16_t* port, const char16_t* driver);
// Spools `data` to the printer as one RAW job named `document` (opened with `devmode`
// when given); returns the job id (0 on failure).
DWORD print_raw(const std::u16string& printer, const std::string& data, const DEVMODEW* devmode = nullptr,
                const char16_t* document = u"test document");
// `n` pseudo-random bytes of job data, the same for the same seed.
std::string random_bytes(std::size_t n, unsigned seed);

}  // namespace orvena::spooler::testing
