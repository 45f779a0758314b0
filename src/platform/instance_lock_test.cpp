#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/fake_vendor.h"
#include "util/atomic_write.h"

namespace pultwacht {
namespace {

using testing::TempDir;

// The lock is per process: probe it from a child, as a second start would.
InstanceLock acquireInChild(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) _exit(static_cast<int>(acquireInstanceLock(path)));
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<InstanceLock>(WEXITSTATUS(status));
}

TEST(InstanceLock, SecondProcessFindsItHeld) {
  TempDir dir;
  const std::string path = dir.path() + "/run/pultwacht.lock";  // the folder is made on demand
  EXPECT_EQ(acquireInChild(path), InstanceLock::Acquired);      // child ended: lock released
  ASSERT_EQ(acquireInstanceLock(path), InstanceLock::Acquired);
  EXPECT_EQ(acquireInChild(path), InstanceLock::HeldElsewhere);
}

TEST(InstanceLock, UnusablePathIsNotMistakenForAnotherInstance) {
  TempDir dir;
  ASSERT_TRUE(writeFileAtomic(dir.file("plain"), "x", 0644));
  EXPECT_EQ(acquireInstanceLock(dir.file("plain") + "/pultwacht.lock"), InstanceLock::Unavailable);
}

}  // namespace
}  // namespace pultwacht
