// Shared by the registry tests: a private $ORVENA_ROOT per test, wide-string and byte
// helpers, and child processes driven through pipes (the peer helper, orvena-regedit).
#pragma once

#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>
#include <vector>

namespace registry_test {

// Gives each test an empty $ORVENA_ROOT and drops the store connection afterwards.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string root_;
};

std::vector<BYTE> bytes_of(std::u16string_view text);
std::vector<BYTE> bytes_of(std::string_view text);

// Reads a value whole (size query, then the data); rc is the first failure.
struct ValueRead {
  LONG rc = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
ValueRead read_value(HKEY key, const char16_t* name);

// A child process with its stdin and stdout on pipes and its stderr captured.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  void write_line(const std::string& line);
  // The next line of its output; fails the test if none comes within the bound.
  std::string read_line(int timeout_ms = 20000);
  // Closes its stdin, waits for it to end and returns its exit status.
  int wait(int timeout_ms = 20000);
  std::string output();  // all of stdout not yet read, after wait()
  std::string errors();  // all of stderr, after wait()

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buffer_, err_buffer_;
};

// Runs a program to its end: exit status, stdout and stderr.
struct RunResult {
  int status = -1;
  std::string out, err;
};
RunResult run(const std::vector<std::string>& argv);

}  // namespace registry_test
