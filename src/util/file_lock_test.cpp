#include "util/file_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "testsupport/fake_vendor.h"
#include "testsupport/in_child.h"
#include "util/file_system.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

// Whether another open file could take the lock at `path` right now.
bool freeNow(const std::string& path) {
  Expected<File> other = openOrCreate(path, Access::Owner);
  if (!other) return false;
  Expected<bool> got = other->lock(File::Wait::No);
  return got && *got;
}

// Two open files of one process conflict like two processes do, and giving up the lock
// frees it at once.
TEST(FileLock, HeldAgainstEveryOtherOpenFileUntilReleased) {
  TempDir dir;
  const std::string path = dir.file("einstellungen.json.lock");
  {
    Expected<FileLock> lock = FileLock::acquire(path);
    ASSERT_TRUE(lock) << lock.error().Message;
    EXPECT_FALSE(freeNow(path));
  }
  EXPECT_TRUE(freeNow(path));
}

// A child forked while the lock is held shares its open file. The lock is given up before
// the file closes, so it is free as soon as the parent lets go, not when the child ends.
TEST(FileLock, AChildThatSharesTheFileDoesNotKeepTheLock) {
  TempDir dir;
  const std::string path = dir.file("gruppe.lock");
  std::optional<FileLock> lock;
  {
    Expected<FileLock> got = FileLock::acquire(path);
    ASSERT_TRUE(got) << got.error().Message;
    lock.emplace(std::move(*got));
  }
  int report = -1;
  const pid_t child = testkit::startChild(
      [] {
        ::sleep(5);
        return std::string("done");
      },
      report, 10);
  ASSERT_GT(child, 0);
  lock.reset();
  EXPECT_TRUE(freeNow(path));
  ::kill(child, SIGKILL);
  (void)testkit::finishChild(child, report);
}

}  // namespace
}  // namespace pultwacht
