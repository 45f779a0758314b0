#include "download/part_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testing::TempDir;

TEST(PartFile, AWriteToAFullDeviceFailsWithTheSystemsReason) {
  // /dev/full answers every write with ENOSPC, like a disk without room.
  auto file = PartFile::create("/dev/full");
  ASSERT_TRUE(file) << file.error().Message;
  Status s = file->write(std::string(4096, 'x'));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
  EXPECT_EQ(s.error().Code, ENOSPC);
  EXPECT_EQ(s.error().Message.rfind("Datei kann nicht geschrieben werden: /dev/full: ", 0), 0u);
}

TEST(PartFile, CreateTruncatesALeftOverFile) {
  TempDir dir;
  std::string path = dir.file("a.zip.part");
  std::ofstream(path) << "left over from an earlier run, longer than the new content";
  {
    auto file = PartFile::create(path);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    ASSERT_TRUE(file->close());
  }
  EXPECT_EQ(*readFile(path), "new");
}

TEST(ReplaceFile, ReplacesAnExistingTarget) {
  TempDir dir;
  std::ofstream(dir.file("new")) << "new";
  std::ofstream(dir.file("old")) << "old";
  ASSERT_TRUE(replaceFile(dir.file("new"), dir.file("old")));
  EXPECT_EQ(*readFile(dir.file("old")), "new");
  EXPECT_FALSE(pathExists(dir.file("new")));
}

}  // namespace
}  // namespace pultwacht
