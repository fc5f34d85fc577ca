// Starting the service's program detached from the caller: in a session of its
// own, re-parented to init (so no caller has to reap it), with standard streams
// on /dev/null and nothing else of the caller's open.
#pragma once

#include <sys/types.h>

#include "platform/base/win32-types.h"
#include "platform/spooler/service-registration.h"

namespace orvena::spooler {

// ERROR_SUCCESS once the program runs, with its process id; the Windows code of
// the reason when it could not be run (no such file, not executable, out of processes).
DWORD launch_detached(const ServiceCommand& command, pid_t& pid);

}  // namespace orvena::spooler
