// Test support: temporary roots and value reads.
#include "platform/registry/tests/test-support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace registry_test {

void RegistryTest::SetUp() {
  // mkdtemp rewrites the trailing XXXXXX in place, so pattern then names the new, empty directory.
  char pattern[] = "/tmp/orvena-registry-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr) << std::strerror(errno);
  root_ = pattern;
  setenv("ORVENA_ROOT", root_.c_str(), 1);
  registry_close_store();
}

void RegistryTest::TearDown() {
  registry_close_store();
  std::error_code ignored;
  // The error_code overload keeps remove_all from throwing, and a failed removal is ignored.
  std::filesystem::remove_all(root_, ignored);
}

std::vector<BYTE> bytes_of(std::u16string_view text) {
  // Two bytes per UTF-16 unit, in host byte order; a terminator is included only if the view
  // contains one.
  std::vector<BYTE> bytes(text.size() * 2);
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

std::vector<BYTE> bytes_of(std::string_view text) { return std::vector<BYTE>(text.begin(), text.end()); }

ValueRead read_value(HKEY key, const char16_t* name) {
  ValueRead read;
  DWORD size = 0;
  // The first call fetches only type and size. The second fills a buffer of that size, and size is
  // then trimmed to what was written.
  read.rc = RegQueryValueExW(key, name, nullptr, &read.type, nullptr, &size);
  if (read.rc != ERROR_SUCCESS) return read;
  read.data.resize(size);
  read.rc = RegQueryValueExW(key, name, nullptr, &read.type, read.data.data(), &size);
  read.data.resize(size);
  return read;
}

}  // namespace registry_test
