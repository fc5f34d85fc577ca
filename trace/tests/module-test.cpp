// A library that links its own copy of the trace library registers as its own module:
// "current module" names the library, its state stays apart from this program's, and
// its error lines follow the library's style.
#include "trace/trace-reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

TEST(TraceModule, LibraryRegistersUnderItsOwnFileWithItsOwnState) {
  const std::string ns = "trace-module-test-" + std::to_string(getpid());
  setenv("ORVENA_NS", ns.c_str(), 1);
  void* library = dlopen(TRACE_TEST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto register_module = reinterpret_cast<int (*)(const char*, int)>(dlsym(library, "test_module_register"));
  const auto print = reinterpret_cast<BOOL (*)(const char*)>(dlsym(library, "test_module_print"));
  const auto error = reinterpret_cast<void (*)(DWORD)>(dlsym(library, "test_module_error"));
  const auto end = reinterpret_cast<void (*)()>(dlsym(library, "test_module_end"));
  ASSERT_TRUE(register_module && print && error && end);

  const int channel = register_module("Orvena Renderer", 0);
  ASSERT_EQ(channel, 0);
  EXPECT_TRUE(print("from the library"));
  error(5);
  // This program's own copy of the library is a reader: its dir_get closes its own
  // records only, and the library goes on writing.
  ASSERT_TRUE(dir_get());
  EXPECT_STREQ(dir_name(0), "Orvena Renderer");
  EXPECT_TRUE(print("still writing"));

  std::vector<char> buffer(kTraceDrainBufferSize);
  DWORD capacity = kTraceDrainBufferSize;
  ASSERT_EQ(map_get(channel, buffer.data(), &capacity), 0);
  const std::string text(buffer.data(), capacity);
  EXPECT_NE(text.find("\n<b>current module:</b> \"" TRACE_TEST_MODULE_PATH "\", version: \"" ORVENA_FILE_VERSION
                      "\", g_shidx: 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nfrom the library\n<FF0000>\tError in Label(): 5 Access is denied.\nstill writing\n"),
            std::string::npos)
      << text;
  end();
  map_close(channel);
  dlclose(library);
}

}  // namespace
