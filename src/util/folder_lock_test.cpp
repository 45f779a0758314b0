#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/fake_vendor.h"
#include "util/file_system.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;

// The lock belongs to the folder itself: a second handle on it, reached under another
// spelling (a link to it), is refused while the first holds it and granted afterwards.
TEST(FolderLock, ExcludesEveryOtherHandleOnTheSameFolder) {
  testkit::TempDir tmp;
  const std::string dir = tmp.file("target");
  fs::create_directories(dir);
  fs::create_directory_symlink(dir, tmp.file("alias"));

  Expected<Folder> first = Folder::open(dir, Follow::No);
  Expected<Folder> second = Folder::open(tmp.file("alias"), Follow::Yes);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->lock(File::Wait::No).value_or(false), true);
  EXPECT_EQ(second->lock(File::Wait::No).value_or(true), false);

  first->unlock();
  EXPECT_EQ(second->lock(File::Wait::No).value_or(false), true);
}

// Another process meets the lock too, and it is gone once the holder's handle closes.
TEST(FolderLock, HoldsAgainstAnotherProcessUntilTheHandleCloses) {
  testkit::TempDir tmp;
  const std::string dir = tmp.file("group");
  fs::create_directories(dir);
  std::optional<Folder> held;
  {
    Expected<Folder> f = Folder::open(dir, Follow::No);
    ASSERT_TRUE(f);
    held = std::move(*f);
  }
  ASSERT_EQ(held->lock(File::Wait::No).value_or(false), true);

  auto childTries = [&dir] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      Expected<Folder> f = Folder::open(dir, Follow::No);
      if (!f) ::_exit(2);
      Expected<bool> got = f->lock(File::Wait::No);
      ::_exit(!got ? 2 : *got ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
  };
  EXPECT_EQ(childTries(), 1);  // refused while we hold it
  held.reset();
  EXPECT_EQ(childTries(), 0);  // granted once our handle is closed
}

// A folder handle that is not open answers with an error, not with a lock.
TEST(FolderLock, AnEmptyHandleIsAnError) {
  Folder none;
  EXPECT_FALSE(none.lock(File::Wait::No));
}

}  // namespace
}  // namespace pultwacht
