// The library's load and unload work (DllMain's process attach and detach) and its
// exported entry point.
#include "langmon/langmon.h"
#include "langmon/langmon-private.h"

namespace {
__attribute__((constructor)) void process_attach() { orvena::langmon::monitor_process_attach(); }
__attribute__((destructor)) void process_detach() { orvena::langmon::monitor_process_detach(); }
}  // namespace

extern "C" MONITOREX* InitializePrintMonitor(LPWSTR pRegistryRoot) {
  return orvena::langmon::initialize_print_monitor(pRegistryRoot);
}
