// Module names, handles and loading: the program, a shared library found by an
// address inside it, files loaded as data.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/base/wide-string.h"
#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;

namespace {

// An empty result on failure makes the comparisons below fail rather than the test crash.
std::string real_path(const char* path) {
  char resolved[PATH_MAX];
  return ::realpath(path, resolved) ? resolved : "";
}

// Only the n characters the call reports are converted, so nothing past them is read.
std::string module_file_name(HMODULE module) {
  WCHAR name[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
  return utf16_to_utf8(std::u16string_view(name, n));
}

TEST(KernelModules, TheProgramIsItsOwnModule) {
  const std::string exe = real_path("/proc/self/exe");
  EXPECT_EQ(module_file_name(nullptr), exe);
  char narrow[MAX_PATH];
  // The narrow count is the path length without its terminator.
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), exe.size());
  EXPECT_EQ(std::string(narrow), exe);

  HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(program, nullptr);
  HMODULE by_address = nullptr;
  // The address of a function in the program finds the program's module; UNCHANGED_REFCOUNT means
  // no FreeLibrary is owed.
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&real_path), &by_address));
  EXPECT_EQ(by_address, program);
  EXPECT_EQ(module_file_name(by_address), exe);
}

// With five slots, four path characters and a terminator fit, e.g. "/hom" for a path under /home;
// the x's show the terminator was written, since std::u16string stops at it.
TEST(KernelModules, AShortBufferGetsWhatFitsAndItsTerminator) {
  WCHAR name[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetModuleFileNameW(nullptr, name, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(name), utf8_to_utf16(real_path("/proc/self/exe").substr(0, 4)));
}

TEST(KernelModules, ALibraryIsFoundByAnAddressInsideIt) {
  const std::string path = real_path(SAMPLE_MODULE);
  HMODULE library = LoadLibraryW(w(path).c_str());
  ASSERT_NE(library, nullptr);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(library, "sample_module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(library, "no_such_function"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  HMODULE found = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(answer), &found));
  EXPECT_EQ(found, library);
  EXPECT_NE(found, GetModuleHandleW(nullptr));
  EXPECT_EQ(module_file_name(found), path);
  // The bare file name, without directories, also finds the loaded library.
  const std::string file = path.substr(path.rfind('/') + 1);
  EXPECT_EQ(GetModuleHandleW(w(file).c_str()), library);

  EXPECT_TRUE(FreeLibrary(library));
  // FreeLibrary dropped the only reference, so lookup by name now fails.
  EXPECT_EQ(GetModuleHandleW(w(file).c_str()), nullptr) << "unloaded with its last reference";
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryW(u"/nonexistent/library.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(KernelModules, AFileLoadedAsDataIsMappedNotRun) {
  const std::string path = ::testing::TempDir() + "/resources.bin";
  std::ofstream(path) << "resource bytes";
  HMODULE data = LoadLibraryExW(w(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  // A data-file handle has its low bit set, unlike a loaded module.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) & 1, 1u);
  const BYTE* bytes = nullptr;
  SIZE_T size = 0;
  ASSERT_TRUE(kernel_datafile_bytes(data, &bytes, &size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "resource bytes");
  // A data file has no module file name.
  EXPECT_EQ(GetModuleFileNameW(data, nullptr, 0), 0u);
  EXPECT_TRUE(FreeLibrary(data));
  // After FreeLibrary the handle no longer gives the mapped bytes.
  EXPECT_FALSE(kernel_datafile_bytes(data, &bytes, &size));
  std::remove(path.c_str());
}

}  // namespace
