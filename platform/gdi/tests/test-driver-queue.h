// A test suite's own spooler with a queue "GDI Card" on the test port TEST2 whose driver
// is the test-only driver, and the driver's record of the calls it received. Our own
// reference to the installed library keeps it mapped when the engine unloads it, so the
// record (DrvDisableDriver included) survives between documents.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/spooler/tests/spooler-fixture.h"

namespace orvena::gdi::testing {

class TestDriverQueueTest : public ::testing::Test {
 protected:
  static constexpr const char16_t* kQueue = u"GDI Card";

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Each test starts with an empty record.
  void SetUp() override;
  // The calls recorded since the last read; reading clears the record.
  static std::string log();

  static orvena::spooler::testing::Daemon* daemon_;

 private:
  static void* module_;
  static const char* (*log_)();
};

}  // namespace orvena::gdi::testing
