// Version resources: the stamp every binary carries read back through the calls the
// trace library makes, and files that carry none or carry it outside an ELF section.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/wide-string.h"
#include "platform/kernel/tests/kernel-test-support.h"

using namespace kernel_test;

namespace {

// The file version the way the trace library's module_version asks for it.
std::string file_version(const std::u16string& path, const char* hex_format = "%02X%02X%02X%02X") {
  DWORD handle = 0;
  // A size of 0 means there is no version record or the file could not be read. The later tests
  // tell these two cases apart by GetLastError.
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return "no resource";
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data())) return "unreadable";
  LPVOID value = nullptr;
  UINT length = 0;
  // The translation entry must be exactly one pair of WORDs (4 bytes). Any other length is treated
  // as if the entry were missing.
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length != 4)
    return "no translation";
  const auto* words = static_cast<const WORD*>(value);
  char sub[64];
  std::snprintf(sub, sizeof sub,
                (std::string("\\StringFileInfo\\") + hex_format + "\\FileVersion").c_str(),
                HIBYTE(words[0]), LOBYTE(words[0]), HIBYTE(words[1]), LOBYTE(words[1]));
  if (!VerQueryValueW(block.data(), w(sub).c_str(), &value, &length)) return "no file version";
  // length counts the terminating null along with the characters, so length - 1 drops it.
  return utf16_to_utf8(std::u16string_view(static_cast<const WCHAR*>(value), length - 1));
}

std::u16string program_path() {
  WCHAR path[MAX_PATH];
  // With nullptr, GetModuleFileNameW gives the running program's path. n is the number of
  // characters written, so the string gets no trailing null.
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::u16string(path, n);
}

std::string read_file(const std::u16string& path) {
  std::ifstream in(utf16_to_utf8(path), std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string write_temp(const std::string& name, const std::string& bytes) {
  // Files go into gtest's temp directory. Writing the same name again overwrites the file, which
  // the cut-off loop does once per size.
  const std::string path = ::testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(KernelVersionInfo, EveryBinaryReadsBackTheBuildVersion) {
  EXPECT_EQ(file_version(program_path()), "1.0.0.0");
  // Lower-case hex must find the same sub-block, so the lookup ignores case in the hex digits.
  EXPECT_EQ(file_version(program_path(), "%02x%02x%02x%02x"), "1.0.0.0") << "hex in either case";
  EXPECT_EQ(file_version(w(SAMPLE_MODULE)), "1.0.0.0") << "a shared library";
  EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
}

TEST(KernelVersionInfo, AnswersOnlyTheSubBlocksItHas) {
  DWORD size = GetFileVersionInfoSizeW(program_path().c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(program_path().c_str(), 0, size, block.data()));
  // Each case pairs a sub-block path with its expected string, or with nullptr when VerQueryValueW
  // must fail. The cases cover a key in other case, another translation, a missing key, a
  // seven-digit name and the root path.
  struct {
    const char16_t* sub;
    const char* value;  // nullptr: no such value
  } cases[] = {{u"\\StringFileInfo\\040904B0\\ProductName", "Orvena card printer system"},
               {u"\\StringFileInfo\\040904B0\\productversion", "1.0.0.0"},
               {u"\\StringFileInfo\\040904E4\\FileVersion", nullptr},
               {u"\\StringFileInfo\\040904B0\\CompanyName", nullptr},
               {u"\\StringFileInfo\\040904B\\FileVersion", nullptr},
               {u"\\", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(utf16_to_utf8(c.sub));
    LPVOID value = nullptr;
    UINT length = 0;
    const BOOL found = VerQueryValueW(block.data(), c.sub, &value, &length);
    // found must match whether a value is expected, so a lookup that succeeds where none should
    // also fails the test.
    ASSERT_EQ(found != FALSE, c.value != nullptr);
    if (c.value) {
      EXPECT_EQ(utf16_to_utf8(std::u16string_view(static_cast<const WCHAR*>(value), length - 1)),
                c.value);
    }
  }
  // A buffer one byte shorter than the reported size must be refused with
  // ERROR_INSUFFICIENT_BUFFER.
  std::vector<BYTE> small(size - 1);
  EXPECT_FALSE(GetFileVersionInfoW(program_path().c_str(), 0, size - 1, small.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(KernelVersionInfo, FilesWithoutTheRecordOrOutsideElf) {
  EXPECT_EQ(GetFileVersionInfoSizeW(u"/nonexistent/file", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  const std::string text = write_temp("plain.txt", "no resource here");
  EXPECT_EQ(GetFileVersionInfoSizeW(w(text).c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);

  // The record inside some other file is found by its marker.
  std::vector<BYTE> block(GetFileVersionInfoSizeW(program_path().c_str(), nullptr));
  ASSERT_TRUE(GetFileVersionInfoW(program_path().c_str(), 0, static_cast<DWORD>(block.size()),
                                  block.data()));
  // The 333 and 77 filler bytes put the record at an offset that no file header points to. Only a
  // search for its marker can find it there.
  std::string wrapped(333, 'x');
  wrapped.append(reinterpret_cast<const char*>(block.data()), block.size());
  wrapped.append(77, 'y');
  EXPECT_EQ(file_version(w(write_temp("wrapped.bin", wrapped))), "1.0.0.0");

  // In an ELF file the section headers lead to the record, past a decoy before it.
  EXPECT_EQ(file_version(w(VERSION_CORPUS "/elf64-with-section")), "2.3.4.5");
  EXPECT_EQ(file_version(w(VERSION_CORPUS "/elf32-with-section")), "2.3.4.5");

  // Cut-off copies of a real binary are looked at safely, whatever they hold.
  const std::string program = read_file(program_path());
  // Sizes from 1 byte up to half the file cut off the header, the section table or the record.
  // Each must give either the full version or "no resource", never some other string.
  for (std::size_t size :
       {std::size_t{1}, std::size_t{4}, std::size_t{64}, std::size_t{4096}, program.size() / 2}) {
    SCOPED_TRACE(size);
    const std::string cut = write_temp("cut.bin", program.substr(0, size));
    const std::string version = file_version(w(cut));
    EXPECT_TRUE(version == "1.0.0.0" || version == "no resource") << version;
  }
}

}  // namespace
