// A shared library for the module tests: something to load, find and name.
extern "C" __attribute__((visibility("default"))) int sample_module_answer() { return 42; }
