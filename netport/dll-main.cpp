// The library's load and unload work (DllMain's process attach and detach) and its
// exported entry point.
#include "netport/kpx-private.h"

namespace {
__attribute__((constructor)) void process_attach() { orvena::kpx::monitor_process_attach(); }
__attribute__((destructor)) void process_detach() { orvena::kpx::monitor_process_detach(); }
}  // namespace

extern "C" __attribute__((visibility("default"))) LPMONITOR2 InitializePrintMonitor2(PMONITORINIT pMonitorInit,
                                                                                      PHANDLE phMonitor) {
  return orvena::kpx::initialize_print_monitor2(pMonitorInit, phMonitor);
}
