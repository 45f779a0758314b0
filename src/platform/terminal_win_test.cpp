#include <gtest/gtest.h>

#include "platform/terminal.h"
#include "platform/test_win_process.h"

namespace pultwacht {
namespace {

// Into a pipe (a script reading the output, "| more", a file) the text goes as the UTF-8
// bytes it was written in: no code page's conversion, no "\r" before each "\n".
TEST(ConsoleStreams, APipeGetsTheUtf8BytesUnchanged) {
  testkit::ChildProcess child(testkit::besideTestProgram("platform_test_child.exe"), {"say"}, true);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.output(),
            "Gr\xC3\xB6\xC3\x9F"
            "e: \xE2\x80\x9EJ\xC3\xBCrgen Gro\xC3\x9F\xE2\x80\x9C \xE2\x80\x93 10 % fertig\nterminal=0\n");
  EXPECT_EQ(child.errors(),
            "\xC3\x9C"
            "berpr\xC3\xBC"
            "fung fehlgeschlagen\n");
}

}  // namespace
}  // namespace pultwacht
