#include <gtest/gtest.h>

#include "platform/command_line.h"
#include "platform/test_win_process.h"

namespace pultwacht {
namespace {

// Arguments outside every ANSI code page arrive whole, as UTF-8, with the quoting rules of
// the Windows command line.
TEST(CommandLineArgs, ArriveAsUtf8WhateverTheCodePage) {
  testkit::ChildProcess child(testkit::besideTestProgram("platform_test_child.exe"),
                              {"args", "--to-stick", "E:\\Jürgen Groß", "Łódź ✓", "--download"}, true);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.output(), "--to-stick\nE:\\Jürgen Groß\nŁódź ✓\n--download\n");
}

}  // namespace
}  // namespace pultwacht
