// The file seam refuses a path or a name with a NUL on every system: the system would read
// it only up to the NUL and act on another file than the one named.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testsupport/fake_vendor.h"
#include "util/file_system.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

// "<name>\0x": what the system would take for <name>.
std::string cutAt(const std::string& name) {
  return name + std::string(1, '\0') + "x";
}

bool isThere(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::No);
  return facts && facts->Type != FileType::Missing;
}

void expectNulRefused(const Error& e) {
  EXPECT_EQ(e.Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(e.Message, kNulInPath);
  EXPECT_EQ(e.Code, EINVAL);
}

// Each call, given a name that holds a NUL after the name of something that is there (or
// would be made), refuses it, and the file or folder before the NUL stays as it was.
TEST(NulInPath, EveryCallRefusesItAndLeavesTheFileBeforeTheNul) {
  TempDir dir;
  const std::string file = dir.file("da.zip");
  const std::string folder = dir.file("ordner");
  struct Case {
    const char* Call;
    std::function<Status()> Run;
    std::string Untouched;  // there before and after
    std::string NotMade;    // missing before and after
  };
  const auto status = [](auto&& result) -> Status {
    if (result) return {};
    return fail(result.error());
  };
  const Case cases[] = {
      {"examine", [&] { return status(examine(cutAt(file), Follow::No)); }, file, ""},
      {"openForReading", [&] { return status(openForReading(cutAt(file), Follow::No)); }, file, ""},
      {"openOrCreate", [&] { return status(openOrCreate(cutAt(dir.file("neu")), Access::Owner)); }, "",
       dir.file("neu")},
      {"createExclusive", [&] { return status(createExclusive(cutAt(dir.file("neu")), Access::Owner)); }, "",
       dir.file("neu")},
      {"createFresh", [&] { return status(createFresh(cutAt(file), Access::Owner)); }, file, ""},
      {"removeName", [&] { return removeName(cutAt(file)); }, file, ""},
      {"renameOver", [&] { return renameOver(cutAt(file), dir.file("weg")); }, file, dir.file("weg")},
      {"renameOver to", [&] { return renameOver(file, cutAt(dir.file("weg"))); }, file, dir.file("weg")},
      {"makeFolder", [&] { return makeFolder(cutAt(dir.file("neu")), Access::Owner); }, "", dir.file("neu")},
      {"removeTree", [&] { return removeTree(cutAt(folder)); }, folder, ""},
      {"Folder::open", [&] { return status(Folder::open(cutAt(folder), Follow::No)); }, folder, ""},
      {"spaceOf", [&] { return status(spaceOf(cutAt(folder))); }, folder, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Call);
    (void)removeTree(folder);
    (void)removeName(file);
    ASSERT_TRUE(makeFolder(folder, Access::Owner));
    ASSERT_TRUE(createExclusive(file, Access::Owner));
    Status done = c.Run();
    EXPECT_FALSE(done);
    if (!done) expectNulRefused(done.error());
    EXPECT_TRUE(c.Untouched.empty() || isThere(c.Untouched));
    EXPECT_TRUE(c.NotMade.empty() || !isThere(c.NotMade));
  }
  EXPECT_FALSE(pathExists(cutAt(file)));
}

// The same for a name below an open folder.
TEST(NulInPath, AFoldersCallsRefuseANameWithANul) {
  TempDir dir;
  ASSERT_TRUE(createExclusive(dir.file("da.zip"), Access::Owner));
  ASSERT_TRUE(makeFolder(dir.file("unter"), Access::Owner));
  Expected<Folder> folder = Folder::open(dir.path(), Follow::No);
  ASSERT_TRUE(folder) << folder.error().Message;
  const auto refused = [](const auto& result) {
    ASSERT_FALSE(result);
    expectNulRefused(result.error());
  };
  refused(folder->examine(cutAt("da.zip")));
  refused(folder->openUncached(cutAt("da.zip")));
  refused(folder->openFolder(cutAt("unter")));
  refused(folder->openOrMakeFolder(cutAt("neu"), Access::Owner));
  refused(folder->openOrCreateFile(cutAt("neu.zip"), Access::Owner));
  EXPECT_FALSE(isThere(dir.file("neu")));
  EXPECT_FALSE(isThere(dir.file("neu.zip")));
}

}  // namespace
}  // namespace pultwacht
