/*
 * Unpacks archives into a stick folder inside a temporary directory and compares the resulting
 * tree, the error text and the callback reports with what is expected. Most cases build a ZIP with
 * writeZip, some damage its bytes through patchHeaders or renameInHeaders, and then call the
 * fixture's run(), which clears the recorded reports before extractZip's callbacks fill them
 * again. The hooks onReport_, onFlush_ and onCheck_ let a case act at a chosen stage: cancel,
 * sleep, or change a file between writing and reading back. TearDown compares what lies outside
 * the root with the last snapshotOutside(), so a case that plants something there must take the
 * snapshot again. The StickPath tests at the end need no files.
 */
#include "stick/extract.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "stick/stick_names.h"
#include "stick/stick_path.h"
#include "testsupport/fake_vendor.h"
#include "testsupport/faulty_files.h"
#include "testsupport/rooted_path.h"
#include "testsupport/test_files.h"
#include "testsupport/zip_builder.h"
#include "util/files.h"
#include "util/http.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using testkit::readBytes;
using testkit::TempDir;
using testkit::writeBytes;

// Equal to extractOne's buffer size: the tests below rely on a stored entry of several MiB
// arriving in blocks of exactly this many bytes.
constexpr int64_t kMiB = 1 << 20;

// ---------------------------------------------------------------------------------------------
// Archives for the tests (testsupport/zip_builder.h), and the ways a test damages them.

using Entry = testkit::ZipItem;
using testkit::writeZip;
using testkit::ZipMethod;

Entry stored(std::string name, std::string data) {
  return testkit::storedItem(std::move(name), std::move(data));
}
Entry folder(std::string name) {
  return testkit::folderItem(std::move(name));
}

// Low byte first, as ZIP stores its numbers: 0x1234 becomes the bytes 34 12. The caller makes sure
// that at + 1 is still inside the string.
void put16(std::string& out, size_t at, uint16_t v) {
  out[at] = char(v & 0xFF);
  out[at + 1] = char(v >> 8);
}
// Two 16-bit halves, the low one first: 0x12345678 becomes 78 56 34 12.
void put32(std::string& out, size_t at, uint32_t v) {
  put16(out, at, uint16_t(v & 0xFFFF));
  put16(out, at + 2, uint16_t(v >> 16));
}
uint16_t get16(const std::string& in, size_t at) {
  // The casts to uint8_t matter where char is signed: a low byte of 0x81 would otherwise widen to
  // a negative number and fill the high byte with ones.
  return uint16_t(uint8_t(in[at]) | (uint8_t(in[at + 1]) << 8));
}

// A field of the local and the central header of the entry `name`, both set to `value`, as
// a tool that lies would write it. Offsets are the local header's; the central header has
// the same fields 2 bytes further on (sizes, CRC) or its own (name).
enum class Field { Method = 8, Crc = 14, CompressedSize = 18, Size = 22 };

// Scans the bytes for the two header signatures instead of walking the archive's structure, and
// rewrites the file in place. Payload that imitated a header with the same name would be patched
// as well, which the count at the end would reveal.
void patchHeaders(const std::string& zipPath, const std::string& name, Field field, uint32_t value) {
  std::string bytes = readBytes(zipPath);
  int patched = 0;
  // 46 bytes is the fixed part of a central header. The bound keeps the field accesses inside the
  // string and the name's position at + 46 no further than its end, beyond which
  // std::string::compare throws. No local header is missed, since a longer central header follows
  // it.
  for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
    // The local header has its name at 30 and the name's length at 26. The length is compared too,
    // because the name alone would also match an entry that merely begins with it, such as
    // "data.bin2" for "data.bin".
    if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, name.size(), name) == 0 &&
        get16(bytes, at + 26) == name.size()) {
      // The method is a 16-bit field; writing 32 bits would also overwrite the modification time
      // that follows it.
      if (field == Field::Method)
        put16(bytes, at + 8, uint16_t(value));
      else
        put32(bytes, at + size_t(field), value);
      ++patched;
    } else if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, name.size(), name) == 0 &&
               get16(bytes, at + 28) == name.size()) {
      // The central header has the method at 10, the CRC at 16 and the sizes at 20 and 24. For
      // Field::Size that is 22 in the local header and 22 + 2 = 24 here.
      if (field == Field::Method)
        put16(bytes, at + 10, uint16_t(value));
      else
        put32(bytes, at + size_t(field) + 2, value);
      ++patched;
    }
  }
  // One local and one central header, or the archive is left as it was: the assertion comes before
  // the write. ASSERT in a helper returns from the helper only, so the calling test runs on with
  // the undamaged archive, already marked as failed.
  ASSERT_EQ(patched, 2) << name;
  writeBytes(zipPath, bytes);
}

// Renames every header of `from` to `to` (same length): the way to get a name twice, which
// libzip's write API refuses to do.
void renameInHeaders(const std::string& zipPath, const std::string& from, const std::string& to) {
  // The headers' name lengths and the archive's offsets are not adjusted, so a name of another
  // length would shift everything behind it and break the archive.
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = readBytes(zipPath);
  int renamed = 0;
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, to.size(), to);
    ++renamed;
  }
  // The name stands once in the local and once in the central header. A payload that contained it
  // would raise the count and fail here, before anything is saved.
  ASSERT_EQ(renamed, 2);
  writeBytes(zipPath, bytes);
}

// ---------------------------------------------------------------------------------------------
// A stick in a test folder: `root` is <tmp>/outer/stick, so names climbing one or two levels
// land in folders the test can watch.

struct Report {
  int64_t Done;
  int64_t Total;
  // Lets whole vectors of reports be compared with one EXPECT_EQ.
  bool operator==(const Report&) const = default;
};
// GoogleTest prints a failed comparison through this operator, as "1048576/3145728"; without it
// the report would appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << r.Done << "/" << r.Total;
}

// GoogleTest builds a new fixture object for each test, so the folders, the records and the cancel
// state start fresh. Within one test they persist, which is why looping cases empty the root
// themselves.
class ExtractZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDirs(root_));
    // Sits right beside the root, where "../outside.txt" leads from inside it. The tests with
    // links and hard links aim at this file, and any write through them would show up in the
    // outside picture.
    writeBytes(dir_.file("outer/outside.txt"), "outside, must stay");
    snapshotOutside();
  }

  // Nothing outside the root may change in any test.
  void TearDown() override { EXPECT_EQ(outsideRoot(), outsideBefore_); }

  // Takes the picture the end of the test compares with; again after planting things outside.
  void snapshotOutside() { outsideBefore_ = outsideRoot(); }

  // The defaults mean an unchecked free space and an unknown file system. The records are cleared
  // first, so after several runs in one test they describe the last one; the hooks and the fault
  // settings in files_ stay in force from run to run.
  Status run(int64_t freeBytes = 0, const std::string& fileSystem = "") {
    reports_.clear();
    flushes_.clear();
    checks_.clear();
    steps_.clear();
    files_.ReadBack.clear();
    // Repeated calls of one callback collapse into a single entry, since the number of progress
    // reports depends on the machine's speed. Calls of write, write, flush, write, check, check
    // leave write, flush, write, check.
    const auto step = [this](const char* name) {
      if (steps_.empty() || steps_.back() != name) steps_.push_back(name);
    };
    return extractZip(
        token_, zip_, StickTarget{root_, freeBytes, fileSystem},
        [this, step](int64_t done, int64_t total) {
          step("write");
          reports_.push_back({done, total});
          // The hook runs after the report is stored, so it can tell from reports_.size() which
          // report it is handling; a size of 1 means the first.
          if (onReport_) onReport_(done, total);
        },
        [this, step](int64_t done, int64_t total) {
          step("flush");
          flushes_.push_back({done, total});
          // How many writing reports had come when the flush began. The final (total, total)
          // report follows the flush, so a finished run has exactly one more.
          flushedAfterReports_ = reports_.size();
          if (onFlush_) onFlush_();
        },
        [this, step](int64_t done, int64_t total) {
          step("check");
          checks_.push_back({done, total});
          if (onCheck_) onCheck_(done, total);
        },
        files_);
  }

  std::string inRoot(const std::string& rel) const { return root_ + "/" + rel; }

  // The root's content: relative path → what is there.
  std::map<std::string, std::string> rootTree() const { return tree(root_, ""); }

  // Turns a folder into a map from relative path to kind and content, so that two states compare
  // with one ==. The walk lists a link to a folder but does not descend into it, which is the
  // iterator's default. The path `skip` is listed but not entered; an empty `skip` matches
  // nothing.
  static std::map<std::string, std::string> tree(const std::string& top, const std::string& skip) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
      // Cuts off `top` and the separator after it, so `top` must not end in a separator, or the
      // first letter of each name would be lost.
      std::string rel = it->path().string().substr(top.size() + 1);
      // The walk joins with the system's own separator; the tests name paths with "/".
      if constexpr (fs::path::preferred_separator == '\\') std::replace(rel.begin(), rel.end(), '\\', '/');
      // symlink_status looks at the link itself. With status() a link to a file would be listed as
      // that file's content, and a dangling link could not be told apart from other things.
      const auto st = it->symlink_status();
      if (fs::is_symlink(st)) {
        out[rel] = "link to " + fs::read_symlink(it->path()).string();
      } else if (fs::is_directory(st)) {
        out[rel] = "folder";
        // The folder's own line stays in the map. For the outside picture this hides what an
        // unpacking writes into the root, but a root that has disappeared still counts as a
        // change.
        if (rel == skip) it.disable_recursion_pending();
      } else if (fs::is_regular_file(st)) {
        out[rel] = "file: " + readBytes(it->path().string());
      } else {
        // Named without being opened: reading a FIFO that has no writer would block the test.
        out[rel] = "special";
      }
    }
    return out;
  }

  // Only dir_ is pictured. The archives live in a temporary folder of their own, so writing or
  // replacing one does not count as a change outside the root.
  std::map<std::string, std::string> outsideRoot() const { return tree(dir_.path(), "outer/stick"); }

  TempDir dir_;
  TempDir archives_;
  // root_ and zip_ are computed from the two temporary folders, and members are initialised in the
  // order of their declaration, so dir_ and archives_ have to stay above them.
  const std::string root_ = dir_.file("outer/stick");
  const std::string zip_ = archives_.file("stick.zip");
  CancelSource cancel_;
  // Tied to cancel_, so a request_stop() made inside a callback is seen by the extractZip call
  // that is running.
  CancelToken token_{cancel_.get_token()};
  std::function<void(int64_t, int64_t)> onReport_;
  std::function<void()> onFlush_;  // between the last write and the flush
  std::function<void(int64_t, int64_t)> onCheck_;
  std::vector<Report> reports_;
  std::vector<Report> flushes_;
  std::vector<Report> checks_;
  std::vector<std::string> steps_;  // the callbacks called, in order, each run of one once
  size_t flushedAfterReports_ = 0;
  FaultyFiles files_;  // the stick as the read-back sees it
  std::map<std::string, std::string> outsideBefore_;
};

// ---------------------------------------------------------------------------------------------

TEST_F(ExtractZipTest, UnpacksFoldersAndFilesIntoTheRoot) {
  // Five bytes past three full buffers, so the copy loop needs a fourth, short block to finish the
  // file.
  const std::string big(3 * kMiB + 5, 'b');
  // Besides plain folder and file entries this has a file whose parent folders no entry names, a
  // file without bytes, for which the copy loop ends at its first read, and a folder that stays
  // empty.
  writeZip(zip_, {folder("grandMA3/"),
                  {"grandMA3/LIESMICH.txt", "Bitte lesen.\n"},
                  folder("grandMA3/update/"),
                  stored("grandMA3/update/image.bin", big),
                  {"no/folder/entry/before.txt", "parents are made"},
                  stored("empty.txt", ""),
                  folder("leer/")});
  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;

  std::map<std::string, std::string> expected = {
      {"grandMA3", "folder"},
      {"grandMA3/LIESMICH.txt", "file: Bitte lesen.\n"},
      {"grandMA3/update", "folder"},
      {"grandMA3/update/image.bin", "file: " + big},
      {"no", "folder"},
      {"no/folder", "folder"},
      {"no/folder/entry", "folder"},
      {"no/folder/entry/before.txt", "file: parents are made"},
      {"empty.txt", "file: "},
      {"leer", "folder"},
  };
  EXPECT_EQ(rootTree(), expected);
  // The big file, 13 bytes of "Bitte lesen.\n" and 16 of "parents are made". Folders and the empty
  // file add nothing to the total.
  const int64_t total = int64_t(big.size()) + 13 + 16;
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back(), (Report{total, total}));
}

TEST_F(ExtractZipTest, NamesThatStayInsideLandWhereTheyPoint) {
  // Leading separators fall away, backslashes separate like slashes, "." and empty parts vanish,
  // and ".." takes back the part before it, so "a/../b.txt" is "b.txt". "..dots.txt" merely begins
  // with dots and is an ordinary name. 255 characters are still accepted; the next test refuses
  // 256.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/top.txt", "top.txt"},
      {"//twice.txt", "twice.txt"},
      {"win\\dir\\f.txt", "win/dir/f.txt"},
      {"a/../b.txt", "b.txt"},
      {"./c.txt", "c.txt"},
      {"..dots.txt", "..dots.txt"},
      {"x/./y//z.txt", "x/y/z.txt"},
      {std::string(255, 'n'), std::string(255, 'n')},
  };
  std::vector<Entry> entries;
  // All cases share one archive, which works because no two of them lead to the same place. The
  // content carries the stored name, so two files landing in each other's place would be noticed.
  for (const auto& [name, where] : cases) entries.push_back({name, "from " + name});
  writeZip(zip_, entries);

  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;
  for (const auto& [name, where] : cases) EXPECT_EQ(readBytes(inRoot(where)), "from " + name) << name;
  EXPECT_FALSE(fs::exists(inRoot("a"))) << "a/.. needs no folder a";
}

// The whole archive is checked before the first byte is written, so an entry before the bad
// one is not written either.
TEST_F(ExtractZipTest, HostileNameIsRefusedBeforeAnythingIsWrittenAndNothingLeavesTheRoot) {
  const std::string longName(256, 'x');
  // Four kinds of refusal: names that climb above the root with either separator, names with a
  // drive letter, a part longer than 255 characters wherever it stands in the path, and names such
  // as "a/.." that leave nothing to name.
  const std::vector<std::string> names = {
      "../evil.txt",
      "a/../../evil.txt",
      "../../evil.txt",
      "..\\evil.txt",
      "a\\..\\..\\evil.txt",
      "C:/evil.txt",
      "c:evil.txt",
      "\\C:\\evil.txt",
      longName,
      "dir/" + longName + "/f.txt",
      "a/..",
      "../",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    const bool isFolder = name.back() == '/';
    // A good entry comes first on purpose: if names were checked one by one while writing,
    // before.txt would be on the stick when the bad name is met, and the empty tree expected below
    // would not hold.
    writeZip(zip_, {{"before.txt", "written"},
                    isFolder ? folder(name) : Entry{name, "evil"},
                    {"after.txt", "never reached"}});

    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
    // The message shows the name as the archive stores it, not a cleaned form, so backslashes and
    // ".." can be found again in the archive.
    EXPECT_EQ(s.error().Message, "ungültiger Pfad in der ZIP-Datei: " + name);
    EXPECT_TRUE(rootTree().empty());
  }
}

TEST_F(ExtractZipTest, LaterEntryOfTheSameNameReplacesTheEarlier) {
  // The first content is the longer one, so a replacement that failed to shorten the file would
  // leave its tail behind and be seen. The read-back passes because writtenFiles keeps only index
  // 1 for this place and expects 6 bytes there.
  writeZip(zip_, {stored("a.txt", "first version, the longer one"), stored("b.txt", "second")});
  renameInHeaders(zip_, "b.txt", "a.txt");
  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(rootTree(), (std::map<std::string, std::string>{{"a.txt", "file: second"}}));
}

TEST_F(ExtractZipTest, EntryMarkedAsSymbolicLinkBecomesAPlainFileWithTheLinkText) {
  // One relative and one absolute target, the second in a folder that has no entry of its own. Had
  // a link been created, the tree would list it as "link to ..." instead of a file.
  writeZip(zip_, {{"link", "../outside.txt", Entry::Symlink}, {"dir/abs", "/etc/passwd", Entry::Symlink}});
  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(rootTree(),
            (std::map<std::string, std::string>{
                {"link", "file: ../outside.txt"}, {"dir", "folder"}, {"dir/abs", "file: /etc/passwd"}}));
}

TEST_F(ExtractZipTest, FolderInThePlaceOfAFileFailsWithTheFoldersError) {
  // The two names take different ways through writeEntries: the folder entry calls makeDirs
  // itself, the file entry goes through ParentFolders. Both end in makeDirs("docs"), and neither
  // error gets the entry's name in front, since only extractOne's errors are prefixed.
  for (const std::string& name : {std::string("docs/"), std::string("docs/inner.txt")}) {
    SCOPED_TRACE(name);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    writeBytes(inRoot("docs"), "a file of the user");
    writeZip(zip_, {name.back() == '/' ? folder(name) : Entry{name, "x"}});

    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Code, ENOTDIR);
    EXPECT_EQ(s.error().Message, "Ordner kann nicht angelegt werden: docs: " + systemErrorText(ENOTDIR));
    EXPECT_EQ(rootTree(), (std::map<std::string, std::string>{{"docs", "file: a file of the user"}}));
  }
}

#ifndef _WIN32
// What somebody may have left on the stick where the archive puts a file or folder. None of
// it is followed, written through, or removed. (POSIX links, FIFOs and hard links; the
// Windows side of the seam has its own tests for links and junctions.)
TEST_F(ExtractZipTest, LinksAndSpecialFilesOnTheStickAreNeverFollowed) {
  struct Case {
    std::string What;
    std::function<void(const std::string& root, const std::string& outer)> Plant;
    std::string Entry;
    std::string Message;  // the error's start
  };
  // A file's error begins with its entry's name, which writeEntries puts before what extractOne
  // returns. The folder errors below come from makeDirs and carry the folder's path instead.
  const std::string fileRefused = "„a.txt“: Datei kann nicht angelegt werden: ";
  int reader = -1;  // keeps a FIFO open for reading, so that opening it for writing succeeds
  const std::string folderRefused =
      "Ordner kann nicht angelegt werden: dir: dort liegt ein symbolischer Link";
  const std::vector<Case> cases = {
      {"link to a file outside",
       [](auto& root, auto&) { fs::create_symlink("../outside.txt", root + "/a.txt"); }, "a.txt",
       fileRefused + "dort liegt ein symbolischer Link"},
      {"absolute link to a file outside",
       [](auto& root, auto& outer) { fs::create_symlink(outer + "/outside.txt", root + "/a.txt"); }, "a.txt",
       fileRefused + "dort liegt ein symbolischer Link"},
      {"dangling link to a new file outside",
       [](auto& root, auto&) { fs::create_symlink("../created-outside.txt", root + "/a.txt"); }, "a.txt",
       fileRefused + "dort liegt ein symbolischer Link"},
      {"FIFO without a reader",
       [](auto& root, auto&) { ASSERT_EQ(::mkfifo((root + "/a.txt").c_str(), 0644), 0); }, "a.txt",
       fileRefused + "dort liegt keine gewöhnliche Datei"},
      {"FIFO with a reader",
       [&reader](auto& root, auto&) {
         const std::string fifo = root + "/a.txt";
         ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
         // O_NONBLOCK lets the reading end open at once although nobody writes yet. With a reader
         // present even a non-blocking open for writing would succeed, so a refusal has to rest on
         // the file's type and not on a failed open.
         reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         ASSERT_GE(reader, 0);
       },
       "a.txt", fileRefused + "dort liegt keine gewöhnliche Datei"},
      {"hard link to a file outside",
       [](auto& root, auto& outer) { fs::create_hard_link(outer + "/outside.txt", root + "/a.txt"); },
       "a.txt", fileRefused + "die Datei hat noch einen weiteren Namen"},
      {"link to a folder outside, file below it",
       [](auto& root, auto&) {
         // This folder lies outside the root, so the snapshot has to be taken after planting;
         // otherwise the case's own preparation would count as a change.
         fs::create_directory(fs::path(root).parent_path() / "outside-dir");
         fs::create_directory_symlink("../outside-dir", root + "/dir");
       },
       "dir/a.txt", folderRefused},
      {"link to a folder outside, folder entry",
       [](auto& root, auto&) {
         fs::create_directory(fs::path(root).parent_path() / "outside-dir");
         fs::create_directory_symlink("../outside-dir", root + "/dir");
       },
       "dir/sub/", folderRefused},
      {"link deeper down climbing out",
       [](auto& root, auto&) {
         // "dir" is a real folder and only "dir/sub" is a link. From inside "dir", "../.." leads
         // to the folder above the root, so following it would put a.txt there. Checking just the
         // first part of the path would not catch this.
         fs::create_directories(root + "/dir");
         fs::create_directory_symlink("../..", root + "/dir/sub");
       },
       "dir/sub/a.txt", "Ordner kann nicht angelegt werden: dir/sub: dort liegt ein symbolischer Link"},
  };
  const std::string outer = dir_.file("outer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(root_);
    // Emptying the root does not reach what earlier cases planted outside it, so the outer folder
    // is removed as well before the next case creates its own.
    fs::remove_all(outer + "/outside-dir");
    ASSERT_TRUE(makeDirs(root_));
    c.Plant(root_, outer);
    snapshotOutside();
    const auto planted = rootTree();
    const bool isFolder = c.Entry.back() == '/';
    writeZip(zip_, {isFolder ? folder(c.Entry) : Entry{c.Entry, "from the archive"}});

    Status s = run();
    // Closed before the assertions, because a failing ASSERT leaves the function and would leak
    // the descriptor. Putting -1 back keeps the following cases from closing a number that is no
    // longer theirs.
    if (reader >= 0) ::close(std::exchange(reader, -1));
    ASSERT_FALSE(s);
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the expected text; what follows it is left open.
    EXPECT_EQ(s.error().Message.rfind(c.Message, 0), 0u) << s.error().Message;
    EXPECT_EQ(rootTree(), planted);
    // Checked here for each case and not just in TearDown, because the next case's
    // snapshotOutside() would take a wrong change over as the new normal.
    EXPECT_EQ(outsideRoot(), outsideBefore_);
  }
}

#endif  // _WIN32

TEST_F(ExtractZipTest, ArchiveThatCannotBeOpenedIsRefusedBeforeAnythingIsWritten) {
  writeZip(zip_, {{"a.txt", std::string(10000, 'a')}, {"b.txt", "b"}});
  const std::string whole = readBytes(zip_);
  struct Case {
    std::string What;
    std::string Bytes;  // empty: no file at all
    ErrorKind Kind;
  };
  // A ZIP's directory is found through the end record at its tail. Half a file lacks that record,
  // and one shortened by 5 bytes has it incomplete, so both fail on opening although the first
  // entry's local header is still there.
  const std::vector<Case> cases = {
      {"cut in half", whole.substr(0, whole.size() / 2), ErrorKind::InvalidInput},
      {"end record cut", whole.substr(0, whole.size() - 5), ErrorKind::InvalidInput},
      {"not a ZIP file", "Das ist keine ZIP-Datei, sondern Text.\n", ErrorKind::InvalidInput},
      {"missing", "", ErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove(zip_);
    if (!c.Bytes.empty()) writeBytes(zip_, c.Bytes);
    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, c.Kind);
    EXPECT_EQ(s.error().Message.rfind("ZIP-Datei kann nicht geöffnet werden: ", 0), 0u) << s.error().Message;
    // The lead alone would tell the user nothing, so the message has to be longer than it: some
    // reason must follow.
    EXPECT_GT(s.error().Message.size(), std::string("ZIP-Datei kann nicht geöffnet werden: ").size());
    EXPECT_TRUE(rootTree().empty());
  }
  // libzip's reasons reach the user in German, libzip's own words beside them.
  writeBytes(zip_, "Das ist keine ZIP-Datei, sondern Text.\n");
  Status notZip = run();
  ASSERT_FALSE(notZip);
  EXPECT_EQ(notZip.error().Message,
            "ZIP-Datei kann nicht geöffnet werden: Keine ZIP-Datei (Not a zip archive)");
}

#ifndef _WIN32
// The archive is opened once, through the file seam, and only a regular file at its very name
// is read: a link there is not followed (whatever it points at could change under the
// unpacking), and a FIFO or a folder is refused without waiting for it.
TEST_F(ExtractZipTest, OnlyARegularFileAtTheArchivesNameIsRead) {
  const std::string real = archives_.file("real.zip");
  writeZip(real, {{"a.txt", "a"}});
  struct Case {
    std::string What;
    std::function<void()> Plant;
    std::string Reason;
  };
  // The link points at a whole, readable archive, so its refusal cannot come from the content. The
  // FIFO has no writer, so an open that waited for one would hang the test instead of failing it.
  const std::vector<Case> cases = {
      {"a link to a whole archive", [&] { fs::create_symlink(real, zip_); }, systemErrorText(ELOOP)},
      {"a FIFO without a writer", [&] { ASSERT_EQ(::mkfifo(zip_.c_str(), 0644), 0); },
       "keine gewöhnliche Datei (Pipe, Gerät oder Socket)"},
      {"a folder", [&] { fs::create_directory(zip_); }, systemErrorText(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Removes the link itself and not what it points at, so real.zip is still there.
    fs::remove_all(zip_);
    c.Plant();
    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
    EXPECT_EQ(s.error().Message, "ZIP-Datei kann nicht geöffnet werden: " + c.Reason);
    EXPECT_TRUE(rootTree().empty());
  }
  fs::remove_all(zip_);
}
#endif

TEST_F(ExtractZipTest, DamagedEntryFailsWithItsNameAfterTheEarlierEntries) {
  std::string payload = "PAYLOAD:";
  // Grows to at least 100,000 bytes of changing digits. The marker in front lets the first case
  // find the stored data inside the archive's bytes.
  for (int i = 0; payload.size() < 100000; ++i) payload += std::to_string(i * 7919) + ",";
  struct Case {
    std::string What;
    ZipMethod Method;
    std::function<void(const std::string& zip)> Damage;
    uint64_t Declared;  // no more than this may land on the stick
  };
  // Each damage is met at a different point of extractOne. With 1000 declared, a read that brings
  // more than 1000 bytes is refused before its block is written. With a size too large, the data
  // ends while bytes are still owed. The changed byte and the wrong CRC leave the length right and
  // show only in the checksum.
  const std::vector<Case> cases = {
      {"a stored byte changed", ZipMethod::Store,
       [&](const std::string& zip) {
         std::string bytes = readBytes(zip);
         size_t at = bytes.find("PAYLOAD:");
         ASSERT_NE(at, std::string::npos);
         // Flips one bit well inside the payload. The length and all headers stay valid, so
         // nothing but the checksum can notice it.
         bytes[at + 50000] ^= 0x01;
         writeBytes(zip, bytes);
       },
       payload.size()},
      {"wrong CRC declared", ZipMethod::Deflate,
       [](const std::string& zip) { patchHeaders(zip, "data.bin", Field::Crc, 0x12345678); }, payload.size()},
      {"smaller size declared", ZipMethod::Deflate,
       [](const std::string& zip) { patchHeaders(zip, "data.bin", Field::Size, 1000); }, 1000},
      {"larger size declared", ZipMethod::Deflate,
       [&](const std::string& zip) {
         patchHeaders(zip, "data.bin", Field::Size, uint32_t(payload.size() + 1000));
       },
       payload.size() + 1000},
      {"stored, larger size declared", ZipMethod::Store,
       [&](const std::string& zip) {
         patchHeaders(zip, "data.bin", Field::Size, uint32_t(payload.size() + 1));
       },
       payload.size() + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    // The damaged entry stands between two good ones: before.txt shows that earlier entries stay
    // on the stick, after.txt that the first error ends the unpacking.
    writeZip(zip_,
             {{"before.txt", "intact"}, {"data.bin", payload, Entry::File, c.Method}, {"after.txt", "x"}});
    c.Damage(zip_);

    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
    EXPECT_EQ(s.error().Message.rfind("„data.bin“: Eintrag ist beschädigt: ", 0), 0u) << s.error().Message;
    // For these two the full text is known. The size cases are checked by the start of the message
    // only, since the reason after it differs from case to case.
    if (c.What == "wrong CRC declared" || c.What == "a stored byte changed") {
      EXPECT_EQ(
          s.error().Message,
          "„data.bin“: Eintrag ist beschädigt: Prüfsumme falsch, die Daten sind beschädigt (CRC error)");
    }
    // An upper limit, because the incomplete file stays behind with as much as was written before
    // the error. file_size throws for a missing file, so this also shows that the file had been
    // created.
    EXPECT_LE(fs::file_size(inRoot("data.bin")), c.Declared);
    EXPECT_EQ(readBytes(inRoot("before.txt")), "intact");
    EXPECT_FALSE(fs::exists(inRoot("after.txt")));
  }
}

TEST_F(ExtractZipTest, EntryLibzipCannotReadLeavesTheFileOnTheStickAlone) {
  writeBytes(inRoot("imploded.txt"), "the user's file");
  writeZip(zip_, {stored("imploded.txt", "data")});
  // The changed method passes the planning, which looks at names, sizes and CRCs, and is noticed
  // when extractOne opens the entry. That happens before createFile, so the file already at this
  // place is not cut to nothing.
  patchHeaders(zip_, "imploded.txt", Field::Method, testkit::kImplodeMethod);
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message.rfind("„imploded.txt“: Eintrag kann nicht gelesen werden: ", 0), 0u)
      << s.error().Message;
  EXPECT_EQ(readBytes(inRoot("imploded.txt")), "the user's file");
}

TEST_F(ExtractZipTest, CancelInTheMiddleOfAnEntryLeavesItIncomplete) {
  writeZip(zip_, {stored("big.bin", std::string(3 * kMiB, 'b')), {"after.txt", "never reached"}});
  // The first block is reported at once. The token is then checked before the next read, so
  // exactly one block of 1 MiB out of three reaches the file.
  onReport_ = [this](int64_t, int64_t) { cancel_.request_stop(); };
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::Cancelled);
  EXPECT_EQ(s.error().Message, kCancelledMessage);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_GT(reports_[0].Done, 0);
  EXPECT_LT(reports_[0].Done, 3 * kMiB);
  // What was reported is what lies on the stick: progress counts a block after its write has
  // succeeded.
  EXPECT_EQ(int64_t(fs::file_size(inRoot("big.bin"))), reports_[0].Done);
  EXPECT_FALSE(fs::exists(inRoot("after.txt")));
  EXPECT_TRUE(flushes_.empty());
}

// The archive is still opened, planned and checked for room, because the token is first looked at
// in writeEntries, before the first entry.
TEST_F(ExtractZipTest, CancelledBeforeTheStartWritesNothing) {
  writeZip(zip_, {{"a.txt", "a"}});
  cancel_.request_stop();
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::Cancelled);
  EXPECT_TRUE(rootTree().empty());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ExtractZipTest, EmptyArchiveReportsZeroOfZeroOnce) {
  // libzip writes no file for an archive without entries; this is the bare end record.
  writeBytes(zip_, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;
  // No block is written, so the single report is the final one after the flush, with a total of 0.
  EXPECT_EQ(reports_, (std::vector<Report>{{0, 0}}));
  EXPECT_EQ(flushes_, (std::vector<Report>{{0, 0}}));
  EXPECT_TRUE(rootTree().empty());
}

TEST_F(ExtractZipTest, FreeSpaceIsCheckedAgainstTheSumOfTheFiles) {
  // 3,145,727 bytes: one byte short of 3 MiB, split over two files and a folder.
  writeZip(zip_,
           {folder("d/"), {"d/a.bin", std::string(2000000, 'a')}, {"b.bin", std::string(1145727, 'b')}});
  struct Case {
    int64_t Free;
    std::string Error;  // empty: unpacks
  };
  // The need of 3,145,727 bytes rounds to 3 MB. Free space of 2,621,440 (2.5 MiB) also rounds to
  // 3, so tenths are shown: 3,0 against 2,5. One byte less rounds to 2, and whole figures suffice.
  // 3,040,870 is the last value whose tenth, rounded down, is still 2,8. Free space equal to the
  // need is enough.
  const std::vector<Case> cases = {
      {2097152, "Auf dem Stick ist nicht genug Platz (benötigt 3 MB, frei 2 MB)"},
      // Short by one byte: the whole figures would both be 3.
      {3145726, "Auf dem Stick ist nicht genug Platz (benötigt 3,0 MB, frei 2,9 MB)"},
      {3040870, "Auf dem Stick ist nicht genug Platz (benötigt 3,0 MB, frei 2,8 MB)"},
      {2621440, "Auf dem Stick ist nicht genug Platz (benötigt 3,0 MB, frei 2,5 MB)"},
      {2621439, "Auf dem Stick ist nicht genug Platz (benötigt 3 MB, frei 2 MB)"},
      {1048575, "Auf dem Stick ist nicht genug Platz (benötigt 3 MB, frei 1 MB)"},
      {3145727, ""},
      {0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Free);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    Status s = run(c.Free);
    if (c.Error.empty()) {
      ASSERT_TRUE(s) << s.error().Message;
      // The folder d and the two files; the refused cases leave the tree empty.
      EXPECT_EQ(rootTree().size(), 3u);
      EXPECT_EQ(reports_.back(), (Report{3145727, 3145727}));
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message, c.Error);
      EXPECT_EQ(s.error().Code, ENOSPC);
      EXPECT_TRUE(rootTree().empty());
      EXPECT_TRUE(reports_.empty());
    }
  }
}

// Writing the same software again, or repairing a cancelled unpacking, replaces files that
// already take their space: the stick needs only what comes on top.
TEST_F(ExtractZipTest, FilesAboutToBeReplacedCountAsFreeSpace) {
  const std::string a(2 * kMiB, 'a'), b(kMiB, 'b');
  writeZip(zip_, {folder("d/"), stored("d/a.bin", a), stored("b.bin", b)});
  fs::create_directories(dir_.file("outer/elsewhere"));
  // As large as the whole need, so if the link case below counted the file behind the link, the
  // archive would seem to fit and the expected refusal would not come.
  writeBytes(dir_.file("outer/elsewhere/big.bin"), std::string(3 * kMiB, 'x'));
  snapshotOutside();
  struct Case {
    std::string What;
    std::function<void()> Before;  // what the stick holds before
    int64_t Free;
    std::string Error;  // empty: unpacks
  };
  // The need is 3 MiB less what plain files at the same places hold. A whole earlier unpacking
  // brings it to 0. A partial d/a.bin of 1.5 MiB leaves 1.5 MiB, which just fits; with one byte
  // less free the need rounds up to 2 MB and the free space down to 1 MB.
  const std::vector<Case> cases = {
      {"a whole earlier unpacking", [&] { ASSERT_TRUE(run()); }, kMiB / 2, ""},
      {"a cancelled one: the first file in part",
       [&] {
         fs::create_directories(inRoot("d"));
         writeBytes(inRoot("d/a.bin"), std::string(kMiB + kMiB / 2, 'p'));
       },
       kMiB + kMiB / 2, ""},
      {"a cancelled one, and too little room for the rest",
       [&] {
         fs::create_directories(inRoot("d"));
         writeBytes(inRoot("d/a.bin"), std::string(kMiB + kMiB / 2, 'p'));
       },
       kMiB + kMiB / 2 - 1, "Auf dem Stick ist nicht genug Platz (benötigt 2 MB, frei 1 MB)"},
      {"files the archive does not name free nothing",
       [&] { writeBytes(inRoot("other.bin"), std::string(3 * kMiB, 'o')); }, kMiB,
       "Auf dem Stick ist nicht genug Platz (benötigt 3 MB, frei 1 MB)"},
#ifndef _WIN32  // a symbolic link planted with POSIX means
      {"a link in a file's place frees nothing, nor what it points at",
       [&] { fs::create_symlink(dir_.file("outer/elsewhere/big.bin"), inRoot("b.bin")); }, 2 * kMiB,
       "Auf dem Stick ist nicht genug Platz (benötigt 3 MB, frei 2 MB)"},
#endif
      {"a folder in a file's place frees nothing",
       [&] {
         // The folder holds as many bytes as the archive needs, but replacedBytes passes over
         // anything that is not a regular file, so none of them count.
         fs::create_directories(inRoot("b.bin"));
         writeBytes(inRoot("b.bin/inside"), std::string(3 * kMiB, 'i'));
       },
       2 * kMiB, "Auf dem Stick ist nicht genug Platz (benötigt 3 MB, frei 2 MB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    // May itself run a whole unpacking. That does no harm to the records, since the run below
    // clears them again.
    c.Before();
    const auto before = rootTree();
    Status s = run(c.Free);
    if (c.Error.empty()) {
      ASSERT_TRUE(s) << s.error().Message;
      EXPECT_EQ(readBytes(inRoot("d/a.bin")), a);
      EXPECT_EQ(readBytes(inRoot("b.bin")), b);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Message, c.Error);
      EXPECT_EQ(rootTree(), before);
    }
  }
}

// The download folder may be the stick's root; an archive that holds an entry of its own
// name would be cut to nothing while it is being read.
TEST_F(ExtractZipTest, AnEntryThatWouldLandOnTheArchiveItselfIsRefusedBeforeAnythingIsWritten) {
  fs::create_directories(dir_.file("outer/alias-target"));
  snapshotOutside();
  struct Case {
    std::string What;
    std::string ArchiveAt;  // relative to the root
    std::string Entry;      // the entry that names the archive's place
    std::string Root;       // how the root is spelled for the unpacking
  };
  // The place is recognised by the file's identity and not by comparing paths, so another spelling
  // of the root changes nothing. "x/../stick.zip" is cleaned to "stick.zip" before it is looked
  // up, while the message still shows the stored name.
  const std::vector<Case> cases = {
      {"in the root", "stick.zip", "stick.zip", root_},
      {"in a folder", "dl/stick.zip", "dl/stick.zip", root_},
      {"a name that climbs and comes back", "stick.zip", "x/../stick.zip", root_},
#ifdef _WIN32
      // Names on Windows are found without regard to letter case.
      {"the root spelled in capitals", "stick.zip", "stick.zip", dir_.file("OUTER/STICK")},
#else
      {"the root spelled through a link", "stick.zip", "stick.zip", dir_.file("outer/link-to-stick")},
#endif
  };
#ifndef _WIN32
  // Planted outside the root, once for all cases, and hence before the snapshot. It leads to the
  // root by name, so it works again after each case has removed and rebuilt that folder.
  fs::create_directory_symlink(root_, dir_.file("outer/link-to-stick"));
#endif
  snapshotOutside();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(root_);
    // Creates the archive's folder and, on the way, the root, which the line above has removed.
    ASSERT_TRUE(makeDirs(folderOf(inRoot(c.ArchiveAt))));
    const std::string archive = inRoot(c.ArchiveAt);
    writeZip(archive,
             {{"before.txt", "never written"}, {c.Entry, "the archive's own name"}, {"after.txt", "x"}});
    const std::string bytes = readBytes(archive);
    const auto before = rootTree();

    // Called directly, because run() reads the archive at zip_, which lies off the stick. An empty
    // progress function is allowed: extractZip tests it before its final report.
    Status s = extractZip(token_, archive, StickTarget{c.Root, 0, ""}, nullptr);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
    EXPECT_EQ(s.error().Message,
              "„" + c.Entry +
                  "“ würde die ZIP-Datei selbst überschreiben, die gerade entpackt wird. Bitte "
                  "einen Download-Ordner wählen, der nicht auf dem Stick liegt.");
    EXPECT_EQ(readBytes(archive), bytes) << "the archive stays whole";
    EXPECT_EQ(rootTree(), before);
  }

  // An archive of another name in the root unpacks as always.
  fs::remove_all(root_);
  ASSERT_TRUE(makeDirs(root_));
  // The entry would land beside the archive and not on it, so lying in the stick's root is no
  // reason to refuse an archive.
  writeZip(inRoot("stick.zip"), {{"other.zip", "not the archive"}});
  Status s = extractZip(token_, inRoot("stick.zip"), StickTarget{root_, 0, ""}, nullptr);
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(readBytes(inRoot("other.zip")), "not the archive");
}

// Names a stick cannot hold stop the unpacking before the first byte, with one message that
// names the first entry at fault, also in a test folder on a file system that would take them.
// A name is written the same by both builds only when it is text: an old archive's names
// (no UTF-8 flag) are read as CP437, every byte a character; a name flagged as UTF-8 that
// is not is refused with the archive, before anything is written.
TEST_F(ExtractZipTest, NamesAreUnicodeTextOrTheArchiveIsRefused) {
  // In CP437 the byte 0x81 is "ü" and 0xE1 is "ß". The literals are split because a hex escape
  // takes in all hex digits that follow: "\x81e" would be read as one escape and not as a byte and
  // the letter e.
  writeZip(zip_, {{"d\x81"
                   "e.txt",
                   "cp437"},
                  {"b\xE1"
                   "r.txt",
                   "also"}});
  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(rootTree(),
            (std::map<std::string, std::string>{{"düe.txt", "file: cp437"}, {"bßr.txt", "file: also"}}));

  fs::remove_all(root_);
  ASSERT_TRUE(makeDirs(root_));
  writeZip(zip_, {{"ok.txt", "first"},
                  {"\xCE\xA9"
                   "a.txt",
                   "flagged"}});
  // CE A9 is the UTF-8 form of "Ω". CE announces a second byte in the range 80 to BF, and 41 is
  // the letter A, so the name is no longer valid UTF-8. The length is the same, as renameInHeaders
  // demands.
  renameInHeaders(zip_,
                  "\xCE\xA9"
                  "a.txt",
                  "\xCE\x41"
                  "a.txt");  // the flag stays, the text breaks
  s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput) << s.error().Message;
  EXPECT_TRUE(rootTree().empty());
}

TEST_F(ExtractZipTest, NamesAStickCannotHoldAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::vector<Entry> Entries;
    std::string Message;
  };
  const std::string lead = "Der Stick kann „";
  // The entry named is the one that completes the conflict, not the one it collides with. "Dir/x"
  // fits under "Dir/", so the third case fails only at "dir/". The two x cases show that a file
  // and a folder of one name clash in either order.
  const std::vector<Case> cases = {
      {{{"A.txt", "a"}, {"a.txt", "b"}},
       lead + "a.txt“ aus der ZIP-Datei nicht aufnehmen: Der Name unterscheidet sich von „A.txt“ nur in der "
              "Groß- und Kleinschreibung; ein USB-Stick kann nicht beide aufnehmen."},
      {{folder("Dir/"), {"Dir/x", "x"}, folder("dir/")},
       lead + "dir/“ aus der ZIP-Datei nicht aufnehmen: Der Name unterscheidet sich von „Dir“ nur in der "
              "Groß- und Kleinschreibung; ein USB-Stick kann nicht beide aufnehmen."},
      {{{"ok.txt", "ok"}, {"zeit 12:00.txt", "x"}},
       lead + "zeit 12:00.txt“ aus der ZIP-Datei nicht aufnehmen: Der Name enthält das Zeichen „:“, das auf "
              "einem USB-Stick nicht erlaubt ist."},
      {{{"ok.txt", "ok"}, {"ordner./a.txt", "x"}},
       lead + "ordner./a.txt“ aus der ZIP-Datei nicht aufnehmen: Ein Name auf einem USB-Stick darf nicht auf "
              "einen Punkt enden."},
      {{{"Ω.txt", "a"}, {"ω.txt", "b"}},
       lead + "ω.txt“ aus der ZIP-Datei nicht aufnehmen: Der Name unterscheidet sich von „Ω.txt“ nur in der "
              "Groß- und Kleinschreibung; ein USB-Stick kann nicht beide aufnehmen."},
      {{{"x", "a file"}, {"x/y.txt", "below it"}},
       lead + "x/y.txt“ aus der ZIP-Datei nicht aufnehmen: „x“ ist in der ZIP-Datei schon eine Datei; ein "
              "USB-Stick kann unter demselben Namen nicht auch einen Ordner aufnehmen."},
      {{{"x/y.txt", "below it"}, {"x", "a file"}},
       lead +
           "x“ aus der ZIP-Datei nicht aufnehmen: „x“ ist in der ZIP-Datei schon ein Ordner; ein USB-Stick "
           "kann unter demselben Namen nicht auch eine Datei aufnehmen."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    writeZip(zip_, c.Entries);
    // These rules do not depend on the stick's file system: the same text is expected whether it
    // is unknown, a Linux one, exFAT or FAT. Only the size limit for files is special to FAT.
    for (const char* fileSystem : {"", "ext4", "exfat", "vfat"}) {
      Status s = run(0, fileSystem);
      ASSERT_FALSE(s) << fileSystem;
      EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
      EXPECT_EQ(s.error().Message, c.Message) << fileSystem;
      EXPECT_TRUE(rootTree().empty()) << fileSystem;
    }
  }
}

// Names Windows cannot hold or would turn into something else, each after a harmless entry
// and before another: the whole archive is refused before the first byte, on every system,
// so a hostile archive leaves nothing on the stick.
TEST_F(ExtractZipTest, NamesWindowsWouldAlterAreRefusedBeforeAnythingIsWritten) {
  // Windows reserves the device names in any letter case and even with an extension, and it drops
  // dots and spaces at the end of a name. "ende. " has both, and the last character, the space, is
  // the one reported. A colon would address a stream of the file instead of a file of that name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CON", "Der Name ist unter Windows für ein Gerät reserviert"},
      {"nul.txt", "Der Name ist unter Windows für ein Gerät reserviert"},
      {"grandMA3/com1.log", "Der Name ist unter Windows für ein Gerät reserviert"},
      {"LPT9/", "Der Name ist unter Windows für ein Gerät reserviert"},
      {"datei.txt:versteckt", "Der Name enthält das Zeichen „:“"},
      {"datei.txt::$DATA", "Der Name enthält das Zeichen „:“"},
      {"ordner\\wer?.txt", "Der Name enthält das Zeichen „?“"},
      {"a\\b<c", "Der Name enthält das Zeichen „<“"},
      {"ende. ", "Ein Name auf einem USB-Stick darf nicht auf ein Leerzeichen enden."},
      {"ordner.\\a.txt", "Ein Name auf einem USB-Stick darf nicht auf einen Punkt enden."},
      {"tab\there.txt", "Der Name enthält ein Steuerzeichen."},
      {"GRANDM~1/x.bin", "Der Name hat die Form eines kurzen 8.3-Namens"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    const bool isFolder = name.back() == '/';
    writeZip(zip_, {{"before.txt", "written"},
                    folder("grandMA3/"),
                    isFolder ? folder(name) : Entry{name, "hostile"},
                    {"after.txt", "never reached"}});
    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
    // The expected name goes through shownEntryName as well, because a name with a control
    // character such as "tab\there.txt" need not be shown as it is stored.
    EXPECT_EQ(
        s.error().Message.rfind(
            "Der Stick kann „" + shownEntryName(name) + "“ aus der ZIP-Datei nicht aufnehmen: " + reason, 0),
        0u)
        << s.error().Message;
    EXPECT_TRUE(rootTree().empty());
  }
}

TEST_F(ExtractZipTest, ReportsTheFirstBlockThenAtMostEvery150MsAndTheTotalAfterTheFlush) {
  std::vector<Entry> entries;
  for (int i = 0; i < 8; ++i)
    entries.push_back(stored("f" + std::to_string(i), std::string(kMiB, char('a' + i))));
  for (int i = 0; i < 50; ++i) entries.push_back({"small/" + std::to_string(i), std::string(100, 's')});
  writeZip(zip_, entries);
  const int64_t total = 8 * kMiB + 50 * 100;
  // Holding up the first report makes the next block come more than 150 ms later.
  onReport_ = [this](int64_t, int64_t) {
    // The callback runs on the thread that writes, so sleeping here delays the second block past
    // the 150 ms interval. That makes the second report certain to be the one at 2 MiB, however
    // fast the disk is.
    if (reports_.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(160));
  };

  // The time of the whole run limits the number of reports: a run of 170 ms allows 2 + 170 / 150 =
  // 3, the first, one after an interval, and the final one.
  const auto start = std::chrono::steady_clock::now();
  Status s = run();
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(s) << s.error().Message;

  ASSERT_GE(reports_.size(), 3u);
  EXPECT_EQ(reports_[0], (Report{kMiB, total}));
  EXPECT_EQ(reports_[1], (Report{2 * kMiB, total}));
  EXPECT_EQ(reports_.back(), (Report{total, total}));
  for (size_t i = 1; i < reports_.size(); ++i) {
    EXPECT_LE(reports_[i - 1].Done, reports_[i].Done);
    EXPECT_EQ(reports_[i].Total, total);
  }
  // Every report but the first and the final one needs 150 ms of its own.
  EXPECT_LE(int64_t(reports_.size()), 2 + elapsedMs / 150);
  EXPECT_EQ(flushes_, (std::vector<Report>{{0, total}}));
  // The final report is the only one after the flush, hence one less than the number of all
  // reports.
  EXPECT_EQ(flushedAfterReports_, reports_.size() - 1) << "the flush comes right before the final report";
}

TEST_F(ExtractZipTest, UnpackingAgainReplacesTheArchivesFilesAndKeepsTheOthers) {
  writeZip(zip_, {{"dir/a.txt", "archive a"}, {"b.txt", "archive b"}});
  ASSERT_TRUE(run());
  // Longer than the archive's "archive a", so leftover bytes at the end would show if the file
  // were not emptied before it is written.
  writeBytes(inRoot("dir/a.txt"), "changed by the user, and longer than before");
  writeBytes(inRoot("dir/mine.txt"), "mine");
  writeBytes(inRoot("other.txt"), "other");

  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(rootTree(), (std::map<std::string, std::string>{{"dir", "folder"},
                                                            {"dir/a.txt", "file: archive a"},
                                                            {"dir/mine.txt", "file: mine"},
                                                            {"b.txt", "file: archive b"},
                                                            {"other.txt", "file: other"}}));
}

TEST_F(ExtractZipTest, MissingRootFailsWithItsPath) {
  writeZip(zip_, {{"a.txt", "a"}});
  fs::remove_all(root_);
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::NotFound);
  // The root is shown in the system's own spelling, so the expected path is converted by native()
  // before it is compared.
  EXPECT_EQ(s.error().Message, "Stick-Ordner kann nicht geöffnet werden: " + testkit::native(root_) + ": " +
                                   systemErrorText(ENOENT));
  fs::create_directories(root_);  // for the check of the outside at the end
}

// An archive over 4 GiB, cheaply: one stored entry of zeros in zip64 form, the data a hole in
// a sparse file. Its size must come through whole (the space check, the progress total) and
// its data must be readable; unpacking it all would write 5 GiB, so the test stops after the
// first block.
void writeSparseZip64(const std::string& path, const std::string& name, uint64_t size) {
  testkit::layStoredZip(name, size, '\0', testkit::Zip64::Sizes).writeTo(path);
}

TEST_F(ExtractZipTest, ArchiveOver4GiBIsSizedAndReadIn64Bits) {
  // 5,368,709,120 bytes, above the 4,294,967,296 that 32 bits can count. The multiplication itself
  // runs in 64 bits because kMiB is an int64_t.
  const int64_t size = 5 * 1024 * kMiB;
  writeSparseZip64(zip_, "big.bin", uint64_t(size));

  // Cut to 32 bits the size would be 1 GiB, which is exactly the free space given here, and the
  // archive would wrongly fit. The refusal shows that the upper bits survive.
  Status tooBig = run(1024 * kMiB);
  ASSERT_FALSE(tooBig);
  EXPECT_EQ(tooBig.error().Message, "Auf dem Stick ist nicht genug Platz (benötigt 5120 MB, frei 1024 MB)");

  onReport_ = [this](int64_t, int64_t) { cancel_.request_stop(); };
  // The free space equals the need, so the check lets it through, and the hook then ends the run
  // after the first block.
  Status s = run(size);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::Cancelled) << s.error().Message;
  EXPECT_EQ(reports_, (std::vector<Report>{{kMiB, size}}));
  EXPECT_EQ(readBytes(inRoot("big.bin")), std::string(kMiB, '\0'));
}

// FAT holds no file of 4 GiB or more: on a FAT stick such an entry is refused before the
// first of its bytes is written, not after 4 GB; exFAT takes it.
TEST_F(ExtractZipTest, AnEntryOver4GiBIsRefusedOnFatOnly) {
  writeSparseZip64(zip_, "big.bin", 5 * 1024 * uint64_t(kMiB));
  Status onFat = run(0, "vfat");
  ASSERT_FALSE(onFat);
  EXPECT_EQ(onFat.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(
      onFat.error().Message,
      "Der Stick kann „big.bin“ aus der ZIP-Datei nicht aufnehmen: Die Datei ist 5120 MB groß; auf einem "
      "Stick mit FAT32 darf eine Datei höchstens 4 GB weniger 1 Byte groß sein.");
  EXPECT_TRUE(rootTree().empty());
  EXPECT_TRUE(reports_.empty());

  // Set after the FAT run, which fails before any report. Without it the exFAT run would write all
  // 5 GiB.
  onReport_ = [this](int64_t, int64_t) { cancel_.request_stop(); };
  Status onExfat = run(0, "exfat");
  ASSERT_FALSE(onExfat);
  EXPECT_EQ(onExfat.error().Kind, ErrorKind::Cancelled) << onExfat.error().Message;
  EXPECT_TRUE(fs::exists(inRoot("big.bin")));
}

// ---------------------------------------------------------------------------------------------
// Reading the files back from the stick after the flush.

uint32_t crcOf(std::string_view bytes) {
  return uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string hex8(uint32_t v) {
  // Eight digits and the closing zero. Leading zeros are kept, so a CRC of 0xAB is compared as
  // "000000AB".
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::string differsMessage(const std::string& rel, const std::string& what) {
  return "„" + rel + "“ ist auf dem Stick anders als in der ZIP-Datei (" + what +
         "). Bitte einen anderen Stick verwenden; die Dateien bleiben zur Prüfung auf dem Stick.";
}

std::string unreadableMessage(const std::string& rel, const std::string& why) {
  return "„" + rel + "“ kann vom Stick nicht zurückgelesen werden: " + why +
         ". Bitte einen anderen Stick verwenden.";
}

// Bytes that differ from block to block, so a block read twice or skipped changes the CRC.
std::string patterned(size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = char((i * 31) ^ (i >> 12));
  return out;
}

// A place, a later entry of the same name, two blocks and an empty file.
class ReadBackTest : public ExtractZipTest {
 protected:
  void SetUp() override {
    // The base creates the root and takes the outside picture; without this call TearDown would
    // compare against an empty map and fail.
    ExtractZipTest::SetUp();
    writeZip(zip_, {folder("grandMA3/"),
                    {"grandMA3/LIESMICH.txt", "Bitte lesen.\n"},
                    stored("grandMA3/update/image.bin", big_),
                    stored("empty.txt", ""),
                    stored("a.txt", "first, the longer one"),
                    {"b.txt", "second"}});
    // Gives the archive two entries named a.txt, of which the second, "second", is the one that
    // stays.
    renameInHeaders(zip_, "b.txt", "a.txt");
  }

  const std::string big_ = patterned(2 * kMiB + 3);
  // The 21 bytes of the first a.txt are left out, because the later entry replaces them. The
  // writing reports do count them, so their total is 21 higher than that of the reading back.
  const int64_t total_ = 13 + int64_t(big_.size()) + 6;  // what stays on the stick
  const std::map<std::string, std::string> written_ = {
      {"grandMA3", "folder"},        {"grandMA3/LIESMICH.txt", "file: Bitte lesen.\n"},
      {"grandMA3/update", "folder"}, {"grandMA3/update/image.bin", "file: " + big_},
      {"empty.txt", "file: "},       {"a.txt", "file: second"},
  };
};

TEST_F(ReadBackTest, EveryFileIsReadBackOnceAfterTheFlushBeforeSuccess) {
  onFlush_ = [this] { EXPECT_TRUE(files_.ReadBack.empty()) << "nothing is read before the flush"; };
  Status s = run();
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(rootTree(), written_);
  // Each place once, the later of two entries of one name where it was written.
  EXPECT_EQ(files_.ReadBack, (std::vector<std::string>{"LIESMICH.txt", "image.bin", "empty.txt", "a.txt"}));
  // "write" stands there twice because extractZip holds back its (total, total) report until the
  // flush has succeeded.
  EXPECT_EQ(steps_, (std::vector<std::string>{"write", "flush", "write", "check"}))
      << "the final report of the writing, then the reading back";
  ASSERT_GE(checks_.size(), 2u);
  EXPECT_EQ(checks_.front(), (Report{0, total_}));
  EXPECT_EQ(checks_.back(), (Report{total_, total_}));
  for (size_t i = 1; i < checks_.size(); ++i) EXPECT_LE(checks_[i - 1].Done, checks_[i].Done);
}

// A stick that keeps the data wrong, or hands it back wrong: one changed byte anywhere in
// any file, the first block or a later one, is enough to fail, and nothing is removed.
TEST_F(ReadBackTest, AStickThatHandsBackOneChangedByteIsNeverDone) {
  const std::string liesmich = "Bitte lesen.\n";
  // The offsets cover the first byte of a file, the first byte of the second block, and the last
  // byte of both a long and a short file, so a comparison that skipped a block or an end would
  // miss one of them.
  const struct {
    std::string Name, Rel;
    int64_t At;
    std::string Data;
  } cases[] = {
      {"LIESMICH.txt", "grandMA3/LIESMICH.txt", 0, liesmich},
      {"image.bin", "grandMA3/update/image.bin", kMiB, big_},
      {"image.bin", "grandMA3/update/image.bin", int64_t(big_.size()) - 1, big_},
      {"a.txt", "a.txt", 5, "second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Rel + " @" + std::to_string(c.At));
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    // The fault lies in what files_ hands back while reading. The files in the folder are written
    // correctly, which is why the tree below equals written_ although the unpacking fails.
    files_.ChangedName = c.Name;
    files_.ChangedAt = c.At;
    std::string handedBack = c.Data;
    // Has to be the same change as files_ makes, or the checksum expected in the message would be
    // a different one.
    handedBack[size_t(c.At)] ^= 1;

    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
    EXPECT_EQ(s.error().Code, EIO);
    EXPECT_EQ(s.error().Message, differsMessage(c.Rel, "Prüfsumme " + hex8(crcOf(handedBack)) + " statt " +
                                                           hex8(crcOf(c.Data))));
    EXPECT_EQ(rootTree(), written_) << "the files stay as they are";
    ASSERT_FALSE(checks_.empty());
    // The report that everything has been checked must not come for a file that differs, or a
    // progress display would show the work as complete.
    EXPECT_NE(checks_.back(), (Report{total_, total_}));
  }
}

TEST_F(ExtractZipTest, AFileChangedOnTheStickBeforeTheReadBackFailsAndStaysAsItIs) {
  writeZip(zip_, {{"dir/a.txt", "archive a"}, {"b.txt", "archive b"}, stored("empty.txt", "")});
  const std::string a = inRoot("dir/a.txt");
  const std::string outer = dir_.file("outer");
  // Copies outside the root with the right content: following a link to them would pass.
  writeBytes(outer + "/copy-a.txt", "archive a");
  ASSERT_TRUE(makeDirs(outer + "/dir-copy"));
  writeBytes(outer + "/dir-copy/a.txt", "archive a");
  snapshotOutside();

  struct Case {
    std::string What;
    std::function<void()> Change;
    ErrorKind Kind;
    std::string Message;
  };
  const std::string kFifoThere =
      "Datei kann nicht geöffnet werden: dort liegt " + std::string(kNotRegularFile);
  // "archive A" has the right length and differs in its checksum. "archive" is 7 bytes instead of
  // 9. For a longer file the message gives only the limit that was passed, not the real size.
  std::vector<Case> cases = {
      {"a byte changed", [&] { writeBytes(a, "archive A"); }, ErrorKind::FileSystem,
       differsMessage("dir/a.txt",
                      "Prüfsumme " + hex8(crcOf("archive A")) + " statt " + hex8(crcOf("archive a")))},
      {"cut short", [&] { writeBytes(a, "archive"); }, ErrorKind::FileSystem,
       differsMessage("dir/a.txt", "7 Bytes statt 9")},
      {"grown", [&] { writeBytes(a, "archive a, and more"); }, ErrorKind::FileSystem,
       differsMessage("dir/a.txt", "größer als 9 Bytes")},
      {"removed", [&] { fs::remove(a); }, ErrorKind::NotFound,
       unreadableMessage("dir/a.txt", "Datei kann nicht geöffnet werden: " + systemErrorText(ENOENT))},
#ifndef _WIN32
      {"replaced by a link to a copy outside",
       [&] {
         // The old file has to go first, since create_symlink fails where something already
         // exists. The copy behind the link has the right content, so only the refusal to follow
         // links can make this case fail.
         fs::remove(a);
         fs::create_symlink(outer + "/copy-a.txt", a);
       },
       ErrorKind::FileSystem,
       unreadableMessage("dir/a.txt", "Datei kann nicht geöffnet werden: dort liegt ein symbolischer Link")},
      {"its folder replaced by a link to a copy outside",
       [&] {
         // Here a.txt is a regular file with the right content, and the link is one level higher,
         // so the folders on the way have to be opened without following links too.
         fs::remove_all(inRoot("dir"));
         fs::create_directory_symlink(outer + "/dir-copy", inRoot("dir"));
       },
       ErrorKind::FileSystem,
       unreadableMessage("dir/a.txt",
                         "Ordner kann nicht geöffnet werden: dir: dort liegt ein symbolischer Link")},
      // A FIFO reads as empty, or not at all: never as the file, whatever its size.
      {"the empty file replaced by a FIFO",
       [&] {
         fs::remove(inRoot("empty.txt"));
         ASSERT_EQ(::mkfifo(inRoot("empty.txt").c_str(), 0644), 0);
       },
       ErrorKind::FileSystem, unreadableMessage("empty.txt", kFifoThere)},
      {"a file replaced by a FIFO",
       [&] {
         fs::remove(a);
         ASSERT_EQ(::mkfifo(a.c_str(), 0644), 0);
       },
       ErrorKind::FileSystem, unreadableMessage("dir/a.txt", kFifoThere)},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(root_);
    ASSERT_TRUE(makeDirs(root_));
    std::map<std::string, std::string> changed;
    // The flushing callback comes after all files are written and closed and before any is read
    // back, which makes it the place to play a stick that changes its data. The tree is recorded
    // after the change, as the state that must remain.
    onFlush_ = [&] {
      c.Change();
      changed = rootTree();
    };
    Status s = run();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().Kind, c.Kind);
    EXPECT_EQ(s.error().Message, c.Message);
    EXPECT_EQ(rootTree(), changed) << "nothing is repaired or removed";
    EXPECT_EQ(rootTree().at("b.txt"), "file: archive b");
  }
}

TEST_F(ReadBackTest, CancelWhileReadingBackLeavesTheFilesInPlace) {
  // The first report, (0, total), comes before any byte is compared, so the stop takes effect at
  // once and no second report follows. The finished files are left on the stick.
  onCheck_ = [this](int64_t, int64_t) { cancel_.request_stop(); };
  Status s = run();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::Cancelled);
  EXPECT_EQ(checks_, (std::vector<Report>{{0, total_}}));
  EXPECT_EQ(rootTree(), written_);
}

// ---------------------------------------------------------------------------------------------

TEST_F(ExtractZipTest, ExtractOneCopiesThroughOneMebibyteBlocks) {
  std::string data;
  // Counts upwards until at least 2.5 MiB are reached, which makes two full blocks and a rest. No
  // line repeats, so blocks written in the wrong order would change the content.
  for (int i = 0; data.size() < size_t(2 * kMiB + kMiB / 2); ++i) data += std::to_string(i) + "\n";
  writeZip(zip_, {{"data.txt", data}});
  Expected<File> file = openForReading(zip_, Follow::No);
  ASSERT_TRUE(file);
  Expected<ZipReader> archive = ZipReader::open(*file, ZipChecks::Directory);
  ASSERT_TRUE(archive) << archive.error().Message;
  auto root = StickFolder::openRoot(root_);
  ASSERT_TRUE(root);

  std::vector<int64_t> blocks;
  // The file's name comes from the caller and not from the entry: data.txt is written as copy.txt.
  // The callback is handed over without a throttle, so it sees each block.
  Status s = extractOne(token_, *archive, 0, *root, "copy.txt", [&](int64_t n) { blocks.push_back(n); });
  ASSERT_TRUE(s) << s.error().Message;
  EXPECT_EQ(readBytes(inRoot("copy.txt")), data);
  EXPECT_EQ(blocks, (std::vector<int64_t>{kMiB, kMiB, int64_t(data.size()) - 2 * kMiB}));
}

// ---------------------------------------------------------------------------------------------

TEST(StickPath, KeepsEveryAcceptedNameInsideTheRoot) {
  struct Case {
    std::string Root, Name, Path;
  };
  // A drive is one letter and a colon at the start, so "ab:c" and "1:x" pass here; the colon
  // itself is refused later by the check of names a stick can hold. "./" and "/" come out as the
  // root itself, and extra separators in the root are cleaned away too.
  const std::vector<Case> cases = {
      {"/media/u/STICK", "a.txt", "/media/u/STICK/a.txt"},
      {"/media/u/STICK/", "/top.txt", "/media/u/STICK/top.txt"},
      {"/media//u/./STICK", "dir/sub/", "/media/u/STICK/dir/sub"},
      {"/r", "win\\dir\\f.txt", "/r/win/dir/f.txt"},
      {"/r", "a/./b//c", "/r/a/b/c"},
      {"/r", "a/../b", "/r/b"},
      {"/r", "a/b/../../c", "/r/c"},
      {"/r", "./", "/r"},
      {"/r", "/", "/r"},
      {"/r", "..e", "/r/..e"},
      {"/r", "e..", "/r/e.."},
      {"/r", "ab:c", "/r/ab:c"},
      {"/r", "1:x", "/r/1:x"},
      {"/r", std::string(255, 'n'), "/r/" + std::string(255, 'n')},
      {"/", "a", "/a"},
      {"stick", "a/b", "stick/a/b"},
  };
  for (const Case& c : cases) {
    auto path = stickPath(c.Root, c.Name);
    ASSERT_TRUE(path) << c.Name << ": " << path.error().Message;
    EXPECT_EQ(*path, testkit::native(c.Path)) << c.Root << " + " << c.Name;
  }
}

TEST(StickPath, RefusesNamesThatClimbOutOrNameNoFile) {
  // The names with a zero byte are given with their length, because a plain literal would end at
  // that byte and leave the valid name "a". Climbing is refused as soon as it passes the root,
  // even when the path would come down again.
  const std::vector<std::string> names = {
      "..",
      "../",
      "../x",
      "a/../../x",
      "a/b/../../../x",
      "..\\x",
      "a\\..\\..\\x",
      "\\\\..\\x",
      "/../x",
      "C:/x",
      "c:x",
      "C:",
      "\\C:\\x",
      "/z:/x",
      std::string("a\0b", 3),
      std::string("\0", 1),
      std::string(256, 'x'),
      "d/" + std::string(256, 'x') + "/f",
      "",
      "a/..",
      ".",
  };
  for (const std::string& name : names) {
    auto path = stickPath("/media/u/STICK", name);
    ASSERT_FALSE(path) << name << " gave " << *path;
    EXPECT_EQ(path.error().Kind, ErrorKind::InvalidInput);
    EXPECT_EQ(path.error().Message, "ungültiger Pfad in der ZIP-Datei: " + name);
  }
}

TEST(StickPath, FolderEntriesEndInASeparator) {
  EXPECT_TRUE(isFolderEntry("a/"));
  EXPECT_TRUE(isFolderEntry("a\\"));
  EXPECT_FALSE(isFolderEntry("a"));
  // An empty name has no last character to look at, so it must be handled without reading one.
  EXPECT_FALSE(isFolderEntry(""));
  EXPECT_FALSE(isFolderEntry("a/b"));
}

}  // namespace
}  // namespace pultwacht
