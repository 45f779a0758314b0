#include "stick/stick_lock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

// What stands in the folder, by name.
std::vector<std::string> namesIn(const std::string& folder) {
  Expected<std::vector<FolderEntry>> entries = listFolder(
      folder, [](std::string_view) { return true; }, 100);
  EXPECT_TRUE(entries) << entries.error().Message;
  std::vector<std::string> names;
  if (entries)
    for (const FolderEntry& e : *entries) names.push_back(e.Name);
  return names;
}

// A second claim on the stick, from this process as from another one, is refused while the
// first is held, also when it names the stick's folder in another spelling; nothing is left
// on the stick for it, while it is held or afterwards.
TEST(StickLock, OneClaimPerStickAndNothingWrittenOntoIt) {
  TempDir tmp;
  const std::string stick = tmp.file("STICK");
  ASSERT_TRUE(makeDirs(stick));
  ASSERT_TRUE(makeDirs(tmp.file("other")));

  Expected<StickLock> first = StickLock::acquire(stick);
  ASSERT_TRUE(first) << first.error().Message;
  EXPECT_TRUE(namesIn(stick).empty()) << "nothing on the stick while it is claimed";
  for (const std::string& spelling : {stick, stick + "/", tmp.file("other/../STICK")}) {
    Expected<StickLock> second = StickLock::acquire(spelling);
    ASSERT_FALSE(second) << spelling;
    EXPECT_EQ(second.error().Kind, ErrorKind::Busy);
    EXPECT_EQ(second.error().Message, kStickInUseMessage);
  }
  Expected<StickLock> elsewhere = StickLock::acquire(tmp.file("other"));
  EXPECT_TRUE(elsewhere) << "another folder is another stick";

  first->release();
  EXPECT_TRUE(namesIn(stick).empty()) << "nothing left behind";
  Expected<StickLock> again = StickLock::acquire(stick);
  EXPECT_TRUE(again) << "free once released";
  StickLock moved = std::move(*again);
  EXPECT_FALSE(StickLock::acquire(stick)) << "a moved claim is still held";
}

TEST(StickLock, AMissingFolderIsNamedInTheError) {
  TempDir tmp;
  const std::string missing = tmp.file("fehlt");
  Expected<StickLock> claim = StickLock::acquire(missing);
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error().Kind, ErrorKind::NotFound);
  EXPECT_TRUE(claim.error().Message.starts_with("Stick-Ordner kann nicht geöffnet werden: " + missing + ": "))
      << claim.error().Message;
}

}  // namespace
}  // namespace pultwacht
