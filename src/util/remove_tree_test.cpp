#include "util/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/fake_vendor.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;

void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RemoveTree, RemovesAFolderWithEverythingInIt) {
  testkit::TempDir tmp;
  const std::string root = tmp.file("tree");
  put(root + "/a.txt", "a");
  put(root + "/sub/b.txt", "b");
  put(root + "/sub/deeper/c.txt", "c");
  fs::create_directories(root + "/empty");
  ASSERT_EQ(::mkfifo((root + "/sub/fifo").c_str(), 0600), 0);

  ASSERT_TRUE(removeTree(root));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
}

// A link inside the tree goes, but whatever it points at stays, however it points there.
TEST(RemoveTree, LinksAreRemovedNeverFollowed) {
  testkit::TempDir tmp;
  const std::string outside = tmp.file("outside");
  put(outside + "/keep.txt", "keep");
  const std::string root = tmp.file("tree");
  fs::create_directories(root + "/sub");
  fs::create_directory_symlink(outside, root + "/folder-link");
  fs::create_symlink(outside + "/keep.txt", root + "/sub/file-link");

  ASSERT_TRUE(removeTree(root));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  std::ifstream in(outside + "/keep.txt");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "keep");

  // The path itself a link to a folder: the link goes, the folder stays whole.
  const std::string top = tmp.file("top-link");
  fs::create_directory_symlink(outside, top);
  ASSERT_TRUE(removeTree(top));
  EXPECT_FALSE(fs::exists(fs::symlink_status(top)));
  EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}

TEST(RemoveTree, AMissingPathIsSuccessAndASingleFileGoes) {
  testkit::TempDir tmp;
  EXPECT_TRUE(removeTree(tmp.file("not-there")));
  const std::string file = tmp.file("single");
  put(file, "x");
  ASSERT_TRUE(removeTree(file));
  EXPECT_FALSE(fs::exists(file));
}

// A tree deeper than anyone builds by hand is refused rather than walked without end; the
// message names the path and leaves the sentence to the caller.
TEST(RemoveTree, ATrapOfEndlessDepthIsRefusedWithThePathAsMessage) {
  testkit::TempDir tmp;
  const std::string root = tmp.file("tree");
  std::string deep = root;
  for (int i = 0; i < 80; ++i) deep += "/d";
  fs::create_directories(deep);

  Status removed = removeTree(root);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Kind, ErrorKind::FileSystem);
  EXPECT_EQ(removed.error().Code, ELOOP);
  EXPECT_EQ(removed.error().Message.rfind(root + ": ", 0), 0u) << removed.error().Message;
}

}  // namespace
}  // namespace pultwacht
