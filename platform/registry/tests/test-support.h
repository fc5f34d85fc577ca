// Shared by the registry tests: a private $ORVENA_ROOT per test, wide-string and byte
// helpers, and the programs the tests drive through pipes.
#pragma once

#include "platform/base/tests/test-process.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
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

// Programs on pipes (the peer helper, orvena-regedit).
using orvena::testing::Child;
using orvena::testing::run_program;
using orvena::testing::RunResult;

}  // namespace registry_test
