// The base of the manager's tests against the printer stack: one Qt application and one
// rig (spooler, language monitor, virtual USB printer) for a suite, the printer's faults
// cleared and the USB printer selected before each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "langmon/tests/langmon-rig.h"
#include "manager/manager-resources.h"
#include "manager/selected-printer.h"
#include "platform/base/tests/qt-test-app.h"

class PrinterStackTest : public ::testing::Test {
 protected:
  // From a suite's SetUpTestSuite: the application (named app) and the rig.
  static void start_stack(const char* app, std::vector<std::string> vprinter_args = {}) {
    register_manager_resources();
    qt_test_app(app);
    langmon_test::RigOptions options;
    options.vprinter_args = std::move(vprinter_args);
    rig_ = new langmon_test::Rig(options);
  }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  void SetUp() override {
    rig_->ctl("clear all");
    select_printer(u"Card", u"USB001");
  }

  static inline langmon_test::Rig* rig_ = nullptr;
};
