// The main function of every test program. Before any test runs it points the home and
// settings folders into the build tree (test_home.h), so nothing a test does can reach the
// user's real files. Running a test binary by hand is therefore as safe as running it
// through ctest. Started as a child of a test (child_test.h), it runs that child's function
// instead of the tests.
#include <gtest/gtest.h>

#include "testsupport/child_test.h"
#include "testsupport/test_home.h"
#include "testsupport/test_paths.h"

int main(int argc, char** argv) {
  pultwacht::testkit::setUpTestProcess(PULTWACHT_TEST_HOME);
  if (const int code = pultwacht::testkit::runChildIfAsked(argc, argv); code >= 0) return code;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
