#include "download/target_lock.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

class TargetLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeDirs(downloads())); }
  std::string downloads() const { return dir.file("downloads"); }
  std::string locks() const { return dir.file("run/locks"); }

  TempDir dir;
};

TEST_F(TargetLockTest, ASecondClaimOfTheSameFileIsBusyUntilTheFirstIsReleased) {
  std::optional<Expected<TargetLock>> first;
  first.emplace(TargetLock::acquire(locks(), downloads(), "a.zip"));
  ASSERT_TRUE(*first) << (*first).error().Message;

  // A second claim in the same process opens the lock file anew, just as another process
  // would, and must be turned away.
  auto second = TargetLock::acquire(locks(), downloads(), "a.zip");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(second.error().Message, "Es läuft bereits ein Download.");

  first.reset();
  EXPECT_TRUE(TargetLock::acquire(locks(), downloads(), "a.zip")) << "the released claim must be free again";
}

TEST_F(TargetLockTest, TheClaimFollowsTheFilesRealPlaceNotItsSpelling) {
  ASSERT_TRUE(makeDirs(dir.file("other")));
  ASSERT_EQ(::symlink(downloads().c_str(), dir.file("alias").c_str()), 0);
  auto held = TargetLock::acquire(locks(), downloads(), "a.zip");
  ASSERT_TRUE(held) << held.error().Message;

  struct Case {
    const char* what;
    std::string folder;
    std::string name;
    bool busy;
  };
  const Case cases[] = {
      {"same folder, same name", downloads(), "a.zip", true},
      {"through a link to the folder", dir.file("alias"), "a.zip", true},
      {"with a dot and a trailing slash", dir.path() + "/./downloads/", "a.zip", true},
      {"another file in the same folder", downloads(), "b.zip", false},
      {"the part file's name is another file", downloads(), "a.zip.part", false},
      {"the same name in another folder", dir.file("other"), "a.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto claim = TargetLock::acquire(locks(), c.folder, c.name);
    if (c.busy) {
      ASSERT_FALSE(claim);
      EXPECT_EQ(claim.error().Kind, ErrorKind::Busy);
    } else {
      EXPECT_TRUE(claim) << claim.error().Message;
    }
  }
}

TEST_F(TargetLockTest, TheLockFolderIsCreatedPrivate) {
  auto held = TargetLock::acquire(locks(), downloads(), "a.zip");
  ASSERT_TRUE(held) << held.error().Message;
  struct stat st {};
  ASSERT_EQ(::lstat(locks().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(namesIn(locks()).size(), 1u);
}

TEST_F(TargetLockTest, ALinkPlantedAsTheLockFolderIsRefused) {
  ASSERT_TRUE(makeDirs(dir.file("elsewhere")));
  ASSERT_TRUE(makeDirs(dir.file("run")));
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), locks().c_str()), 0);
  auto claim = TargetLock::acquire(locks(), downloads(), "a.zip");
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().Kind, ErrorKind::FileSystem);
  EXPECT_EQ(claim.error().Message.rfind("Sperrordner kann nicht geöffnet werden: " + locks() + ": ", 0), 0u)
      << claim.error().Message;
  EXPECT_TRUE(namesIn(dir.file("elsewhere")).empty());
}

TEST_F(TargetLockTest, ALinkPlantedAsTheLockFileIsRefused) {
  std::string lockName;
  {
    auto held = TargetLock::acquire(locks(), downloads(), "a.zip");
    ASSERT_TRUE(held) << held.error().Message;
    auto names = namesIn(locks());
    ASSERT_EQ(names.size(), 1u);
    lockName = names[0];
  }
  const std::string outside = dir.file("outside.txt");
  std::ofstream(outside) << "another file";
  ASSERT_TRUE(removeFile(locks() + "/" + lockName));
  ASSERT_EQ(::symlink(outside.c_str(), (locks() + "/" + lockName).c_str()), 0);

  auto claim = TargetLock::acquire(locks(), downloads(), "a.zip");
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().Kind, ErrorKind::FileSystem);
  EXPECT_EQ(*readFile(outside), "another file");
}

TEST_F(TargetLockTest, ALockFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  ASSERT_TRUE(makeDirs(locks(), Access::Owner));
  ASSERT_EQ(::chown(locks().c_str(), 65534, 65534), 0);
  auto claim = TargetLock::acquire(locks(), downloads(), "a.zip");
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().Message, "Sperrordner gehört einem anderen Benutzer: " + locks());
}

TEST_F(TargetLockTest, WithoutALockFolderNothingIsClaimed) {
  auto claim = TargetLock::acquire("", downloads(), "a.zip");
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().Kind, ErrorKind::FileSystem);
}

}  // namespace
}  // namespace pultwacht
