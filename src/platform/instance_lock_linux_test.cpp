#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "testsupport/fake_vendor.h"
#include "testsupport/in_child.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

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
  ASSERT_TRUE(writeFileAtomic(dir.file("plain"), "x", Access::Readable));
  EXPECT_EQ(acquireInstanceLock(dir.file("plain") + "/pultwacht.lock"), InstanceLock::Unavailable);
}

// A link at the lock's place is not followed (a dangling one would have us create a file
// wherever it points) nor removed, and a FIFO is not waited on: the start goes on unguarded.
TEST(InstanceLock, LinkOrSpecialFileAtTheLockPlaceIsNotUsed) {
  TempDir dir;
  namespace fs = std::filesystem;
  const std::string victim = dir.file("victim");
  ASSERT_TRUE(writeFileAtomic(victim, "keep", Access::Readable));
  fs::create_directories(dir.file("elsewhere"));
  const std::string pointedAt = dir.file("elsewhere/created-if-followed");
  struct Case {
    std::string Label;
    std::function<void(const std::string&)> Plant;
  };
  const Case cases[] = {
      {"dangling link", [&](const std::string& at) { fs::create_symlink(pointedAt, at); }},
      {"link to a file", [&](const std::string& at) { fs::create_symlink(victim, at); }},
      {"FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string at = dir.file("lock-" + std::to_string(n++));
    c.Plant(at);
    const std::string got =
        testkit::inChild([&] { return std::to_string(static_cast<int>(acquireInstanceLock(at))); }, 10);
    EXPECT_EQ(got, std::to_string(static_cast<int>(InstanceLock::Unavailable))) << c.Label;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(at))) << c.Label << ": left as it was";
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(pointedAt)));
  EXPECT_EQ(readFile(victim).value_or("?"), "keep");
}

}  // namespace
}  // namespace pultwacht
