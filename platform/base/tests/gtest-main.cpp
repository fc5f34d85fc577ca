// The main of every test program: GoogleTest's own, with one addition. GoogleTest skips the
// tests of a suite whose SetUpTestSuite failed, and CTest would count them as skipped,
// hiding the failure. Each such test fails here instead, pointing at the set-up's message.
#include <gtest/gtest.h>

namespace {

class SetUpFailure : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite && suite->ad_hoc_test_result().Failed()) ADD_FAILURE() << "the suite's set-up failed (see above)";
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SetUpFailure);
  return RUN_ALL_TESTS();
}
