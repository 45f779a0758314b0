#include "download/target_lock.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "testsupport/fake_vendor.h"
#include "util/file_system.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  Expected<std::vector<FolderEntry>> entries = listFolder(
      folder, [](std::string_view) { return true; }, 100);
  if (entries)
    for (const FolderEntry& e : *entries) names.push_back(e.Name);
  std::sort(names.begin(), names.end());
  return names;
}

class TargetLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeDirs(downloads())); }
  std::string downloads() const { return dir.file("downloads"); }

  TempDir dir;
};

TEST_F(TargetLockTest, ASecondClaimOfTheSameFileIsBusyUntilTheFirstIsReleased) {
  std::optional<Expected<TargetLock>> first;
  first.emplace(TargetLock::acquire(downloads(), "a.zip"));
  ASSERT_TRUE(*first) << (*first).error().Message;

  // A second claim in the same process opens the lock file anew, just as another process
  // would, and must be turned away.
  auto second = TargetLock::acquire(downloads(), "a.zip");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(second.error().Message, "Es läuft bereits ein Download.");

  first.reset();
  EXPECT_TRUE(TargetLock::acquire(downloads(), "a.zip")) << "the released claim must be free again";
}

#ifndef _WIN32
// Links made the Linux way; the Windows half of the seam has its own link tests.
TEST_F(TargetLockTest, TheClaimFollowsTheFilesRealPlaceNotItsSpelling) {
  ASSERT_TRUE(makeDirs(dir.file("other")));
  ASSERT_EQ(::symlink(downloads().c_str(), dir.file("alias").c_str()), 0);
  auto held = TargetLock::acquire(downloads(), "a.zip");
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
    auto claim = TargetLock::acquire(c.folder, c.name);
    if (c.busy) {
      ASSERT_FALSE(claim);
      EXPECT_EQ(claim.error().Kind, ErrorKind::Busy);
    } else {
      EXPECT_TRUE(claim) << claim.error().Message;
    }
  }
}

// The claim lives in the target folder, where every process that writes the target meets
// it, and leaves nothing behind there.
#endif

TEST_F(TargetLockTest, TheLockFileSitsBesideTheTargetAndGoesWithTheClaim) {
  {
    auto held = TargetLock::acquire(downloads(), "a.zip");
    ASSERT_TRUE(held) << held.error().Message;
    EXPECT_EQ(namesIn(downloads()), std::vector<std::string>{"a.zip.lock"});
    Expected<FileFacts> facts = examine(downloads() + "/a.zip.lock", Follow::No);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->Type, FileType::Regular);
    EXPECT_EQ(facts->Size, 0);

    // Moving the claim hands it over; only the last holder removes the file.
    TargetLock moved = std::move(*held);
    EXPECT_EQ(namesIn(downloads()), std::vector<std::string>{"a.zip.lock"});
  }
  EXPECT_TRUE(namesIn(downloads()).empty());
}

// A lock file a crashed download left behind is empty and unlocked: the next claim takes it
// over and removes it when done.
TEST_F(TargetLockTest, ALockFileLeftByACrashIsTakenOver) {
  std::ofstream(downloads() + "/a.zip.lock") << "";
  {
    auto claim = TargetLock::acquire(downloads(), "a.zip");
    ASSERT_TRUE(claim) << claim.error().Message;
  }
  EXPECT_TRUE(namesIn(downloads()).empty());
}

#ifndef _WIN32
// Whatever someone put at the lock file's name is neither followed nor changed nor removed.

TEST_F(TargetLockTest, ALinkOrSpecialFileAtTheLockNameIsRefusedAndLeftAlone) {
  const std::string lockPath = downloads() + "/a.zip.lock";
  const std::string outside = dir.file("outside.txt");
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"link to a file outside", [&] { ASSERT_EQ(::symlink(outside.c_str(), lockPath.c_str()), 0); }},
      {"dangling link",
       [&] { ASSERT_EQ(::symlink(dir.file("made-through-link").c_str(), lockPath.c_str()), 0); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(lockPath.c_str(), 0600), 0); }},
      {"folder", [&] { ASSERT_EQ(::mkdir(lockPath.c_str(), 0700), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(outside) << "another file";
    c.plant();
    struct stat before {};
    ASSERT_EQ(::lstat(lockPath.c_str(), &before), 0);

    auto claim = TargetLock::acquire(downloads(), "a.zip");
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error().Kind, ErrorKind::FileSystem);
    EXPECT_NE(claim.error().Message.find(lockPath), std::string::npos) << claim.error().Message;
    EXPECT_EQ(*readFile(outside), "another file");
    EXPECT_FALSE(pathExists(dir.file("made-through-link")));
    struct stat after {};
    ASSERT_EQ(::lstat(lockPath.c_str(), &after), 0) << "what was planted stays";
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_TRUE(removeTree(lockPath));
  }
}
#endif

TEST_F(TargetLockTest, AMissingFolderIsAnErrorOfTheFileSystem) {
  auto claim = TargetLock::acquire(dir.file("missing"), "a.zip");
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().Kind, ErrorKind::FileSystem);
  EXPECT_FALSE(pathExists(dir.file("missing")));
}

}  // namespace
}  // namespace pultwacht
