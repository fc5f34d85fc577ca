// orvena-ippd as the tests start it: on a free port of 127.0.0.1, with its spool folder,
// log and state in a folder of the test, and the state question every test asks a printer.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvena::ipp::testing {

// A port of 127.0.0.1 that nothing listens on now; 0 when none could be found.
int free_loopback_port();

// Starts `orvena-ippd server` on port with this process's environment (its ORVENA_ROOT
// and ORVENA_NS name the spooler): spool folder folder/ippd, log folder/ippd.log, state
// folder/ippd.state (never the user's own, which every server of that user shares).
// Throws when it cannot be started; the caller waits until a printer answers.
pid_t start_ippd(int port, const std::string& folder);

// The printer-state-reasons of the printer at resource ("/ipp/print/NAME"), comma-separated;
// empty while the server or the printer does not answer.
std::string printer_reasons(int port, const std::string& resource);

}  // namespace orvena::ipp::testing
