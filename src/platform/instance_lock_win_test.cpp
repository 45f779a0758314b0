#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/instance_lock.h"
#include "platform/test_win_process.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

// The lock is per process: probe it from a second one, as a second start would.
InstanceLock acquireInChild(const std::string& name) {
  testkit::ChildProcess child(testkit::besideTestProgram("platform_test_child.exe"), {"lock", name});
  EXPECT_TRUE(child.started());
  return static_cast<InstanceLock>(child.wait());
}

// A name of this test run's own, so a running Pultwacht is never in the way.
std::string testName(const char* what) {
  return "Local\\PultwachtTest-" + std::to_string(GetCurrentProcessId()) + "-" + what;
}

TEST(InstanceLock, TheProgramsLockIsTheNamedMutex) {
  EXPECT_EQ(instanceLockName(Folders{}), "Local\\PultwachtApp");
}

TEST(InstanceLock, SecondProcessFindsItHeld) {
  const std::string name = testName("held");
  EXPECT_EQ(acquireInChild(name), InstanceLock::Acquired);  // child ended: mutex gone
  ASSERT_EQ(acquireInstanceLock(name), InstanceLock::Acquired);
  EXPECT_EQ(acquireInChild(name), InstanceLock::HeldElsewhere);
  // The refused second process kept nothing alive: still ours alone.
  EXPECT_EQ(acquireInChild(name), InstanceLock::HeldElsewhere);
}

// A refused start closes its handle again: once the holder ends, the next start gets it.
TEST(InstanceLock, ARefusedStartDoesNotKeepTheLockAlive) {
  const std::string name = testName("refused");
  UniqueHandle holder(CreateMutexW(nullptr, FALSE, widen(name).c_str()));
  ASSERT_TRUE(holder);
  EXPECT_EQ(acquireInstanceLock(name), InstanceLock::HeldElsewhere);
  holder.reset();
  EXPECT_EQ(acquireInChild(name), InstanceLock::Acquired);
}

TEST(InstanceLock, UnusableNamesAreNotMistakenForAnotherInstance) {
  EXPECT_EQ(acquireInstanceLock(""), InstanceLock::Unavailable);
  // Another kind of object under the name: no guard, but no "already running" either.
  const std::string name = testName("event");
  const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, widen(name).c_str()));
  ASSERT_TRUE(event);
  EXPECT_EQ(acquireInstanceLock(name), InstanceLock::Unavailable);
}

}  // namespace
}  // namespace pultwacht
