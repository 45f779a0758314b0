// Folder::openUncached and Folder::openFolder on Linux: the pages of a file opened to be read
// back are out of the page cache before the first read and after each one (looked at with
// mincore), so what is read comes from the device; and neither open follows a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "testsupport/fake_vendor.h"
#include "util/file_system.h"
#include "util/files.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;

constexpr long kTmpfsMagic = 0x01021994;  // tmpfs keeps files in the page cache for good

// How many pages of the file at `path` sit in the page cache. The mapping itself brings
// none in: mincore only looks.
size_t residentPages(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SIZE_MAX;
  struct stat st {};
  ::fstat(fd, &st);
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return SIZE_MAX;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((size + page - 1) / page);
  size_t resident = SIZE_MAX;
  if (::mincore(map, size, in.data()) == 0) {
    resident = 0;
    for (unsigned char c : in) resident += c & 1;
  }
  ::munmap(map, size);
  return resident;
}

std::string patterned(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((i * 7) ^ (i >> 11));
  return out;
}

struct AlignedDelete {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kUncachedAlign}); }
};

TEST(UncachedRead, TheFilesPagesLeaveTheCacheAtTheOpenAndAfterEachRead) {
  testkit::TempDir tmp;
  struct statfs where {};
  ASSERT_EQ(::statfs(tmp.path().c_str(), &where), 0);
  if (where.f_type == kTmpfsMagic) GTEST_SKIP() << "the test folder is on tmpfs, which has no device";

  const std::string content = patterned(3 * kUncachedBlock + 100);
  const std::string path = tmp.file("image.bin");
  {
    Expected<File> f = createExclusive(path, Access::Owner);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write(content));
    ASSERT_TRUE(f->sync());  // clean pages: the precondition of the open
    ASSERT_TRUE(f->close());
  }
  ASSERT_EQ(readFile(path).value_or(""), content);  // now all of it is cached
  ASSERT_GT(residentPages(path), 0u);

  Expected<Folder> folder = Folder::open(tmp.path(), Follow::No);
  ASSERT_TRUE(folder);
  Expected<File> file = folder->openUncached("image.bin");
  ASSERT_TRUE(file) << file.error().Message;
  EXPECT_EQ(residentPages(path), 0u) << "dropped at the open";

  std::unique_ptr<char[], AlignedDelete> buf(
      static_cast<char*>(::operator new[](kUncachedBlock, std::align_val_t{kUncachedAlign})));
  std::string read;
  for (;;) {
    Expected<size_t> n = file->read(buf.get(), kUncachedBlock);
    ASSERT_TRUE(n) << n.error().Message;
    if (*n == 0) break;
    read.append(buf.get(), *n);
  }
  EXPECT_EQ(read.size(), content.size());
  EXPECT_TRUE(read == content) << "the same bytes, block after block";
  EXPECT_EQ(residentPages(path), 0u) << "what was read went again";
}

TEST(UncachedRead, NeitherOpenFollowsALinkNorCreatesAnything) {
  testkit::TempDir tmp;
  const std::string dir = tmp.file("stick");
  fs::create_directories(dir + "/real");
  fs::create_directories(tmp.file("outside"));
  std::ofstream(tmp.file("outside/f.txt")) << "outside";
  std::ofstream(dir + "/f.txt") << "file";
  fs::create_symlink(tmp.file("outside/f.txt"), dir + "/link.txt");
  fs::create_directory_symlink(tmp.file("outside"), dir + "/linked");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);

  Expected<Folder> folder = Folder::open(dir, Follow::No);
  ASSERT_TRUE(folder);

  const struct {
    const char* name;
    int folderError;  // openFolder's errno; 0: opens
    int fileError;    // openUncached's errno; 0: opens
  } cases[] = {
      {"real", 0, 0},  // a folder opens for reading too; the caller's facts() tell
      {"f.txt", ENOTDIR, 0},    {"link.txt", ELOOP, ELOOP},
      {"linked", ELOOP, ELOOP}, {"missing", ENOENT, ENOENT},
      {"fifo", ENOTDIR, 0},  // opened without waiting for a writer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Expected<Folder> sub = folder->openFolder(c.name);
    EXPECT_EQ(sub ? 0 : sub.error().Code, c.folderError);
    Expected<File> file = folder->openUncached(c.name);
    EXPECT_EQ(file ? 0 : file.error().Code, c.fileError);
  }
  EXPECT_FALSE(pathExists(dir + "/missing")) << "nothing is created";
  Expected<File> fifo = folder->openUncached("fifo");
  ASSERT_TRUE(fifo);
  EXPECT_EQ(fifo->facts().value_or(FileFacts{}).Type, FileType::Other);
}

}  // namespace
}  // namespace pultwacht
