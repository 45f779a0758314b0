/*
 * Checks the program's path and the folder comparison against the real file system, with a
 * temporary folder holding a real tree, a second folder and a symbolic link.
 */
#include "platform/program_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

TEST(ProgramFile, IsTheFileThisProcessRuns) {
  Expected<std::string> self = runningProgramFile();
  ASSERT_TRUE(self) << self.error().Message;
  ASSERT_EQ(self->front(), '/');
  struct stat named {
  }, running{};
  ASSERT_EQ(::stat(self->c_str(), &named), 0);
  ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
  // An inode number is unique only within its device, so both must match to prove it is the same
  // file.
  EXPECT_EQ(named.st_ino, running.st_ino);
  EXPECT_EQ(named.st_dev, running.st_dev);
}

TEST(ProgramFile, SameFolderLexicallyOrThroughALink) {
  testkit::TempDir tmp;
  const std::string real = joinPath(tmp.path(), "real/bin");
  ASSERT_TRUE(makeDirs(real));
  ASSERT_TRUE(makeDirs(joinPath(tmp.path(), "other")));
  ASSERT_EQ(::symlink(joinPath(tmp.path(), "real").c_str(), joinPath(tmp.path(), "via").c_str()), 0);

  EXPECT_TRUE(sameFolder(real, real + "/"));
  // "x" does not exist, so the system could not resolve this path; only the lexical cleaning makes
  // the two equal.
  EXPECT_TRUE(sameFolder(real, joinPath(tmp.path(), "real/./x/../bin")));
  // "via" links to "real", so the texts differ and only the folder's identity can match.
  EXPECT_TRUE(sameFolder(real, joinPath(tmp.path(), "via/bin")));
  EXPECT_FALSE(sameFolder(real, joinPath(tmp.path(), "other")));
  EXPECT_FALSE(sameFolder(real, joinPath(tmp.path(), "missing/bin")));
  // Linux names are case-sensitive: another spelling is another folder.
  EXPECT_FALSE(sameFolder(real, joinPath(tmp.path(), "real/BIN")));
}

}  // namespace
}  // namespace pultwacht
