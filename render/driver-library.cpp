// liborvenadrv.so, the driver library the engine loads: its load and unload work
// (DllMain's process attach and detach). The entry points come from orvena_render_driver.
#include "trace/trace.h"

namespace {
__attribute__((constructor)) void process_attach() {
  dbg_set_style(kTraceStyleDriver);
  dbg_init("Orvena Renderer", 1);
}
__attribute__((destructor)) void process_detach() { dbg_end(); }
}  // namespace
