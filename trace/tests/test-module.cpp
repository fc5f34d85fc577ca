// A shared library with its own copy of the trace library, registering as the graphics
// driver and the monitors do from inside a library: the tests load it next to a
// reader of their own.
#include "trace/trace.h"

extern "C" __attribute__((visibility("default"))) int test_module_register(const char* module_name, int mode) {
  dbg_set_style(kTraceStyleDriver);
  return dbg_init(module_name, mode);
}

extern "C" __attribute__((visibility("default"))) BOOL test_module_print(const char* text) {
  return dbg_print("%s\n", text);
}

extern "C" __attribute__((visibility("default"))) void test_module_error(DWORD code) { dbg_error("Label", code); }

extern "C" __attribute__((visibility("default"))) void test_module_end() { dbg_end(); }
