// The spooler and test-driver queue shared by the suites that print through a printer DC.
#include "platform/gdi/tests/test-driver-queue.h"

#include <dlfcn.h>

#include "platform/base/win32-errors.h"
#include "platform/gdi/tests/test-driver-install.h"
#include "platform/spooler/winspool.h"

namespace orvena::gdi::testing {

using orvena::spooler::testing::add_printer;
using orvena::spooler::testing::Daemon;
using orvena::spooler::testing::DaemonOptions;

// Suite-wide state that every test shares. SetUpTestSuite fills it and TearDownTestSuite nulls it,
// so the next suite starts from nothing.
Daemon* TestDriverQueueTest::daemon_ = nullptr;
void* TestDriverQueueTest::module_ = nullptr;
const char* (*TestDriverQueueTest::log_)() = nullptr;

// The order matters. The daemon runs install_test_driver as its prepare step, the queue is added
// against the declared driver name, and then the installed copy is opened. A failed ASSERT returns
// early and leaves the later fields null, so each test's SetUp then fails.
void TestDriverQueueTest::SetUpTestSuite() {
  daemon_ = new Daemon(DaemonOptions{{}, {}, install_test_driver});
  HANDLE h = add_printer(kQueue, u"TEST2", kTestDriverName);
  ASSERT_NE(h, nullptr) << "AddPrinterW failed: " << GetLastError();
  ClosePrinter(h);
  module_ = dlopen(installed_test_driver(daemon_->root()).c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module_, nullptr) << dlerror();
  log_ = reinterpret_cast<const char* (*)()>(dlsym(module_, "test_driver_log"));
  ASSERT_NE(log_, nullptr) << "the test driver has no test_driver_log";
}

// Our library reference is dropped before the daemon is deleted.
void TestDriverQueueTest::TearDownTestSuite() {
  if (module_) dlclose(module_);
  module_ = nullptr;
  log_ = nullptr;
  delete daemon_;
  daemon_ = nullptr;
}

void TestDriverQueueTest::SetUp() {
  ASSERT_NE(log_, nullptr) << "the test driver is not loaded";
  // Reading and discarding the record drops what earlier tests or the suite setup left behind.
  log_();
}

// The driver's returned text is overwritten by its next read, so it is copied into a std::string
// at once.
std::string TestDriverQueueTest::log() { return log_(); }

}  // namespace orvena::gdi::testing
