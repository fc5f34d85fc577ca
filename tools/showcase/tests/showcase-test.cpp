// The showcase end to end: its two writer processes' coloured lines come out of tracecat.
#include <gtest/gtest.h>

#include <string>

#include "platform/base/tests/test-process.h"

namespace {

TEST(Showcase, BothModulesColouredLinesComeThroughTracecat) {
  // Colour is forced because the output is captured rather than sent to a terminal.
  const auto run = orvena::testing::run_program({SHOWCASE_PATH, "--color=always"});
  const std::string& out = run.output;
  // The full output and errors are shown when the exit status is not zero.
  EXPECT_EQ(run.status, 0) << out << run.errors;
  // Channel 2 being absent shows that exactly the two writers registered in the private namespace.
  for (const char* expected : {
           "0  Printer Manager\n1  Orvena Monitor\n2  (absent)\n",
           "\x1b[23;1mPrinterManager::start()\x1b[22;23m watching 1 card printer queue(s)",
           "\x1b[38;2;255;0;0mError in OpenPrinter_RFID(): 21 The device is not ready.\x1b[0m\n",
           "\x1b[23;1mOpenPortEx(\"Solvanta\", \"USB001\")\x1b[0m\n",
           "WritePort(21 bytes): <1b>STJOB<0d><1b>Prp 0 1<1b>GUsb<0d>",
           "Showcase done",
       }) {
    // Each piece only has to appear somewhere in the output, not in a fixed place.
    EXPECT_NE(out.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << out;
  }
}

}  // namespace
