#include <gtest/gtest.h>

#include "platform/interrupt.h"
#include "platform/test_win_process.h"

namespace pultwacht {
namespace {

// Ctrl-C on the console ends no process while a watch lives: the watch is called instead.
TEST(InterruptWatch, CtrlCOnTheConsoleReachesTheWatch) {
  testkit::ChildProcess child(testkit::besideTestProgram("platform_test_child.exe"), {"interrupt"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 130);
}

}  // namespace
}  // namespace pultwacht
