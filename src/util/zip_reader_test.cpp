/*
 * Tests ZipReader on archives held in memory. archiveOf has the test kit write a real ZIP file and
 * returns its bytes, which a test can then alter; inMemory wraps them in a File whose backend can
 * fail at a chosen byte. readAll drives an entry to its end, which is where the CRC is compared.
 * Together they cover plain reading, damaged data, a failing disk and a name that stands twice.
 */
#include "util/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/fake_vendor.h"
#include "testsupport/zip_builder.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::ZipItem;

// An open file whose bytes are in memory, read only at positions; a read that takes in the
// byte at FailAt fails with EIO, as a disk with one bad place would.
class MemoryBackend final : public FileBackend {
 public:
  MemoryBackend(std::string bytes, int64_t failAt) : bytes_(std::move(bytes)), failAt_(failAt) {}

  // Writing, like truncating below, fails, so a reader that tried to change the archive would show
  // up as an error.
  Expected<size_t> writeSome(std::string_view) override {
    return fail(ErrorKind::FileSystem, "read-only", EBADF);
  }
  Expected<size_t> readSome(char* buf, size_t count, int64_t offset) override {
    // A negative offset is refused, so a read that does not name its position fails the test.
    if (offset < 0) return fail(ErrorKind::FileSystem, "positions only", EINVAL);
    const int64_t end = offset + static_cast<int64_t>(count);
    // `end` is exclusive: with failAt_ 100000 a read of 4096 bytes at 98304 fails, while one that
    // stops just before byte 100000 succeeds. The default -1 lies below every accepted offset, so
    // nothing fails.
    if (failAt_ >= offset && failAt_ < end) return fail(ErrorKind::FileSystem, systemErrorText(EIO), EIO);
    if (static_cast<size_t>(offset) >= bytes_.size()) return size_t{0};
    const size_t n = std::min(count, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buf, bytes_.data() + offset, n);
    return n;
  }
  Expected<FileFacts> facts() const override {
    FileFacts f;
    f.Type = FileType::Regular;
    f.Size = static_cast<int64_t>(bytes_.size());
    f.Names = 1;
    return f;
  }
  Status sync() override { return {}; }
  Status truncate() override { return fail(ErrorKind::FileSystem, "read-only", EBADF); }
  Expected<bool> lock(bool) override { return true; }
  void unlock() override {}
  void adviseSequential() override {}
  void startWriteBack(int64_t, int64_t) override {}
  Status close() override { return {}; }

 private:
  std::string bytes_;
  int64_t failAt_;
};

// The File owns the backend and its copy of the bytes, so several files can be made from one
// archive independently.
File inMemory(std::string bytes, int64_t failAt = -1) {
  return File(std::make_unique<MemoryBackend>(std::move(bytes), failAt));
}

std::string archiveOf(const std::vector<ZipItem>& items) {
  testkit::TempDir dir;
  const std::string path = dir.file("a.zip");
  testkit::writeZip(path, items);
  return readFile(path).value_or("");
}

// An entry's whole data, read in small blocks so that the reads cross block borders.
Expected<std::string> readAll(const ZipReader& archive, uint64_t index) {
  Expected<ZipEntryReader> entry = archive.openEntry(index);
  if (!entry) return fail(entry.error());
  std::string data;
  char block[1000];
  for (;;) {
    Expected<size_t> n = entry->read(block, sizeof block);
    if (!n) return fail(n.error());
    // Only 0 ends the loop, not a short block: the CRC is checked by the read that reaches the
    // end, and stopping earlier could miss the damage.
    if (*n == 0) return data;
    data.append(block, *n);
  }
}

// Whole numbered lines until at least `size` bytes are there, so the result may be a little
// longer: text(5) gives the 8 bytes of "Zeile 0\n". The numbers make each place in the data
// recognisable.
std::string text(size_t size) {
  std::string s;
  for (int i = 0; s.size() < size; ++i) s += "Zeile " + std::to_string(i) + "\n";
  return s;
}

TEST(ZipReader, ListsAndReadsEveryEntryThroughTheOpenFile) {
  const std::vector<ZipItem> items = {testkit::folderItem("grandMA3/"),
                                      {"grandMA3/notes.txt", text(50000)},
                                      testkit::storedItem("grandMA3/image.bin", text(30000)),
                                      testkit::storedItem("leer.txt", "")};
  // Declared before the archive, so that it is destroyed after it; the reader only borrows the
  // file.
  File file = inMemory(archiveOf(items));
  Expected<ZipReader> archive = ZipReader::open(file, ZipChecks::Consistency);
  ASSERT_TRUE(archive) << archive.error().Message;
  ASSERT_EQ(archive->entryCount(), items.size());
  for (uint64_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].Name);
    Expected<ZipEntryInfo> info = archive->entry(i);
    ASSERT_TRUE(info) << info.error().Message;
    EXPECT_EQ(info->Name, items[i].Name);
    EXPECT_EQ(info->Size, items[i].Data.size());
    EXPECT_TRUE(info->Crc.has_value());
    Expected<std::string> data = readAll(*archive, i);
    ASSERT_TRUE(data) << data.error().Message;
    EXPECT_TRUE(*data == items[i].Data);
  }
  // Entries count from 0, so items.size() is the first index that does not exist.
  EXPECT_FALSE(archive->entry(items.size())) << "past the last entry";
}

TEST(ZipReader, DamageIsInvalidInputInGerman) {
  std::string bytes = archiveOf({testkit::storedItem("a.txt", text(20000))});
  const size_t at = bytes.find("Zeile 1000");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'z';
  File damaged = inMemory(bytes);
  // Opening succeeds, since the directory is intact and the data is not looked at yet; the changed
  // byte shows only when the entry is read to its end.
  Expected<ZipReader> archive = ZipReader::open(damaged, ZipChecks::Directory);
  ASSERT_TRUE(archive) << archive.error().Message;
  Expected<std::string> data = readAll(*archive, 0);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(data.error().Message, "Prüfsumme falsch, die Daten sind beschädigt (CRC error)");

  File notZip = inMemory("Das ist keine ZIP-Datei, sondern Text.\n");
  Expected<ZipReader> refused = ZipReader::open(notZip, ZipChecks::Directory);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().Message, "Keine ZIP-Datei (Not a zip archive)");
}

// Where the file itself cannot be read, the reason is the system's, with its errno, not a
// damaged archive: the caller tells the user about the disk, not about the download.
TEST(ZipReader, AFileThatCannotBeReadGivesTheSystemsReason) {
  const std::string bytes = archiveOf({testkit::storedItem("a.txt", text(200000))});
  struct Case {
    const char* What;
    int64_t FailAt;
    bool Opens;
  };
  // libzip searches the end of the file for the directory's end record, so a bad byte 10 before
  // the end stops the opening. Byte 100000 lies in the entry's data and outside that search, which
  // covers roughly the last 64 KiB of some 200000 bytes; with a much shorter text this case would
  // fail at opening too.
  const Case cases[] = {
      {"the directory", static_cast<int64_t>(bytes.size()) - 10, false},
      {"the entry's data", 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    File file = inMemory(bytes, c.FailAt);
    Expected<ZipReader> archive = ZipReader::open(file, ZipChecks::Directory);
    Error error;
    if (c.Opens) {
      ASSERT_TRUE(archive) << archive.error().Message;
      Expected<std::string> data = readAll(*archive, 0);
      ASSERT_FALSE(data);
      error = data.error();
    } else {
      ASSERT_FALSE(archive);
      error = archive.error();
    }
    EXPECT_EQ(error.Kind, ErrorKind::FileSystem);
    EXPECT_EQ(error.Code, EIO);
    EXPECT_EQ(error.Message, "Lesefehler: " + systemErrorText(EIO));
  }
}

// A name twice: the stick's unpacking takes it (the later entry wins), the download's check
// refuses it before reading anything.
TEST(ZipReader, OnlyTheConsistencyCheckRefusesANameTwice) {
  std::string bytes =
      archiveOf({testkit::storedItem("a.txt", "first"), testkit::storedItem("b.txt", "second")});
  // The name stands in the local header and again in the directory, and both must change, or the
  // two would contradict each other. "a.txt" is as long as "b.txt", so all offsets still hold, and
  // the CRC covers the data, not the name.
  for (size_t at = bytes.find("b.txt"); at != std::string::npos; at = bytes.find("b.txt", at + 1))
    bytes[at] = 'a';
  File plain = inMemory(bytes);
  Expected<ZipReader> taken = ZipReader::open(plain, ZipChecks::Directory);
  ASSERT_TRUE(taken) << taken.error().Message;
  EXPECT_EQ(taken->entryCount(), 2u);
  // By index both entries stay reachable, although they share a name.
  EXPECT_EQ(readAll(*taken, 1).value_or(""), "second");

  File strict = inMemory(bytes);
  Expected<ZipReader> refused = ZipReader::open(strict, ZipChecks::Consistency);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().Message, "Datei ist schon vorhanden (File already exists)");
}

}  // namespace
}  // namespace pultwacht
