#include "testsupport/child_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pultwacht::testkit {
namespace {

// Says each argument on a line of its own and exits with the number of arguments.
PULTWACHT_CHILD(EchoArgs) {
  for (const std::string& a : args) childSays(a);
  return static_cast<int>(args.size());
}

// Says "waiting", and "released" once the parent lets it go on.
PULTWACHT_CHILD(WaitForParent) {
  childSays("waiting");
  childWaitForParent();
  childSays("released");
  return 7;
}

PULTWACHT_CHILD(SayHome) {
#ifdef _WIN32
  const char* home = std::getenv("APPDATA");
#else
  const char* home = std::getenv("XDG_CONFIG_HOME");
#endif
  childSays(home ? home : "<unset>");
  return 0;
}

TEST(ChildTest, ArgumentsArriveAsTheyWereGiven) {
  const std::vector<std::string> args = {
      "plain", "with blank",  "quote\"inside",        "trailing backslash\\", "back\\\\slashes\\\"quote",
      "",      "Jürgen Groß", "C:\\Program Files\\x", "--gtest_filter=*",
  };
  ChildTest child("EchoArgs", args);
  ASSERT_TRUE(child.started());
  for (const std::string& a : args) EXPECT_EQ(child.readLine(), a);
  EXPECT_EQ(child.readLine(), "") << "nothing after the last argument";
  EXPECT_EQ(child.finish(), static_cast<int>(args.size()));
}

TEST(ChildTest, ChildWaitsUntilTheParentFinishes) {
  ChildTest child("WaitForParent");
  ASSERT_EQ(child.readLine(), "waiting");
  // The child is blocked now; what it says after the release is read and dropped by
  // finish, which returns its exit code.
  EXPECT_EQ(child.finish(), 7);
}

TEST(ChildTest, ChildThatNeverGetsReleasedEndsAfterItsTimeLimit) {
  ChildTest child("WaitForParent", {}, /*seconds=*/1);
  ASSERT_EQ(child.readLine(), "waiting");
  EXPECT_EQ(child.readLine(), "") << "the watchdog ended it without a release";
  EXPECT_EQ(child.finish(), kChildTimedOut);
}

TEST(ChildTest, UnknownNameEndsWithItsOwnCode) {
  ChildTest child("NoSuchChild");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.readLine(), "");
  EXPECT_EQ(child.finish(), kChildUnknown);
}

TEST(ChildTest, ChildLivesInTheSameTestHome) {
  ChildTest child("SayHome");
#ifdef _WIN32
  const char* mine = std::getenv("APPDATA");
#else
  const char* mine = std::getenv("XDG_CONFIG_HOME");
#endif
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(child.readLine(), mine);
  EXPECT_EQ(child.finish(), 0);
}

}  // namespace
}  // namespace pultwacht::testkit
