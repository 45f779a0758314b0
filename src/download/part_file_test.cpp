/*
 * Exercises the part file and the readable file against a real folder, with real links, FIFOs,
 * folders and size limits in the way. The part tests go through create, write and commit and then
 * look at the names on disk, since the promise is about what stands there afterwards. System
 * failures are provoked in two ways: by a limit set in a forked child, and by a file layer that
 * fails or shortens writes. The reading tests cover positions around the end of the file and the
 * kinds of entry that must be refused.
 */
#include "download/part_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "testsupport/fake_vendor.h"
#include "testsupport/faulty_files.h"
#include "testsupport/test_files.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;
using testkit::writeBytes;

// Describes the entry at the name itself: with stat, a link left in place would pass for the
// regular file behind it.
struct stat lstatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// ---- PartFile::create -----------------------------------------------------------------

// Whatever an earlier run, a racer or a hostile user left at the temporary name: the new
// file must be a fresh regular file of its own, and nothing the old entry led to may change.
TEST(PartFile, CreateNeverOpensWhatAlreadyStandsAtTheName) {
  struct Case {
    const char* what;
    // Puts the obstacle at `part`; `outside` is the file that must not be reached through it.
    std::function<void(const std::string& part, const std::string& outside)> plant;
    bool outsideExists;  // whether the outside file is there before (and must stay unchanged)
  };
  const Case cases[] = {
      {"a left-over file",
       [](const std::string& part, const std::string&) { writeBytes(part, "left over, long"); }, true},
      {"a link to an outside file",
       [](const std::string& part, const std::string& outside) {
         // A failed ASSERT in here leaves only the lambda; the failure is still recorded for the
         // test.
         ASSERT_EQ(::symlink(outside.c_str(), part.c_str()), 0);
       },
       true},
      {"a link to an outside name that does not exist yet",
       [](const std::string& part, const std::string& outside) {
         ASSERT_EQ(::symlink(outside.c_str(), part.c_str()), 0);
       },
       false},
      {"a hard link to an outside file",
       [](const std::string& part, const std::string& outside) {
         // A hard link is a regular file to lstat, so only the link count and the outside content
         // can show that the old file was reused.
         ASSERT_EQ(::link(outside.c_str(), part.c_str()), 0);
       },
       true},
      {"a FIFO",
       [](const std::string& part, const std::string&) { ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so no obstacle carries over to the next.
    TempDir dir;
    const std::string part = dir.file("a.zip.part");
    const std::string outside = dir.file("outside.txt");
    // Must come before plant: link() needs an existing file to link to.
    if (c.outsideExists) writeBytes(outside, "precious content of another file");
    c.plant(part, outside);

    auto file = PartFile::create(part);
    ASSERT_TRUE(file) << file.error().Message;
    ASSERT_TRUE(file->write("new"));
    ASSERT_TRUE(file->close());

    struct stat st = lstatOf(part);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "mode " << std::oct << st.st_mode;
    // A count of 2 would mean that the name still shares its inode with the outside file.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(*readFile(part), "new");
    if (c.outsideExists)
      EXPECT_EQ(*readFile(outside), "precious content of another file");
    else
      EXPECT_FALSE(pathExists(outside)) << "the link was followed to create its target";
  }
}

TEST(PartFile, AFolderAtTheNameIsAClearErrorAndStays) {
  TempDir dir;
  const std::string part = dir.file("a.zip.part");
  // The folder gets a child so that the last check can show its content was left alone too.
  ASSERT_TRUE(makeDirs(part + "/inside"));
  auto file = PartFile::create(part);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Kind, ErrorKind::FileSystem);
  EXPECT_EQ(file.error().Message,
            "Temporäre Datei kann nicht angelegt werden, an ihrer Stelle steht ein Ordner: " + part);
  EXPECT_TRUE(pathExists(part + "/inside"));
}

// A write the system refuses (here: past the file-size limit, EFBIG) comes back with the
// system's reason. Runs in a child, since the limit belongs to the whole process.
TEST(PartFile, AFailingWriteReportsTheSystemsReason) {
  TempDir dir;
  const std::string part = dir.file("a.zip.part");
  // Carries the child's result to the parent, where the expectations are checked.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // By default SIGXFSZ kills the process at the limit; ignored, the write returns EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    // The 4096 bytes written below go past these 1000, so the write cannot complete.
    struct rlimit limit {
      1000, 1000
    };
    std::string out;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      out = "no limit";
    } else if (auto file = PartFile::create(part); !file) {
      out = "create: " + file.error().Message;
    } else {
      Status s = file->write(std::string(4096, 'x'));
      // The code and the message go over the pipe as one text, \"code|message\", which the parent
      // compares as a whole.
      out = s ? std::string("written") : std::to_string(s.error().Code) + "|" + s.error().Message;
    }
    (void)!write(fds[1], out.data(), out.size());
    // Ends the child without unwinding, so its copy of `dir` is not destroyed and the rest of the
    // test run does not happen twice.
    _exit(0);
  }
  // While the parent held this end open, its read loop would never see the end of the data.
  close(fds[1]);
  std::string out;
  char buf[512];
  // A pipe may hand over the text in pieces; 0 means the child has closed its end, and an error
  // ends the loop too.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(out, std::to_string(EFBIG) + "|Datei kann nicht geschrieben werden: " + part + ": " +
                     systemErrorText(EFBIG));
}

// A disk that fills up part way through a download, and one that takes every write in short
// pieces: the first fails with the German reason and leaves no archive; the second lands
// whole, byte for byte, under the target name.
TEST(PartFile, AFullDiskFailsTheWriteAndShortWritesLandWhole) {
  TempDir dir;
  std::string chunk(64 * 1024, '\0');
  // The pattern repeats every 251 bytes, which does not divide 1000, so a piece of 1000 bytes lost
  // or written twice shifts the rest and shows in the comparison.
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 % 251);

  FaultyFiles full;
  // Between one chunk of 65536 bytes and two, 131072: the first write fits and the second runs
  // into the limit.
  full.FailAfter = 100000;
  auto file = PartFile::create(dir.file("a.zip.part"), full);
  ASSERT_TRUE(file) << file.error().Message;
  ASSERT_TRUE(file->write(chunk));
  Status s = file->write(chunk);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Code, ENOSPC);
  EXPECT_EQ(s.error().Message, "Datei kann nicht geschrieben werden: " + dir.file("a.zip.part") + ": " +
                                   systemErrorText(ENOSPC));
  // The part was never committed, so the final name must not exist.
  EXPECT_FALSE(pathExists(dir.file("a.zip")));

  FaultyFiles choppy;
  choppy.MaxWrite = 1000;
  auto second = PartFile::create(dir.file("b.zip.part"), choppy);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->write(chunk));
  ASSERT_TRUE(second->commitTo(dir.file("b.zip")));
  EXPECT_EQ(readFile(dir.file("b.zip")).value_or(""), chunk);
  // 65536 bytes at no more than 1000 a call need 65 full pieces and one of 536, so 66 calls at
  // least.
  EXPECT_GE(choppy.WriteCalls, 66);
}

// ---- PartFile::commitTo ---------------------------------------------------------------

TEST(PartFile, CommitReplacesAnExistingTargetAndTakesThePartName) {
  TempDir dir;
  writeBytes(dir.file("a.zip"), "old");
  auto file = PartFile::create(dir.file("a.zip.part"));
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("new"));
  ASSERT_TRUE(file->commitTo(dir.file("a.zip")));
  EXPECT_EQ(*readFile(dir.file("a.zip")), "new");
  EXPECT_FALSE(pathExists(dir.file("a.zip.part")));
  // One link only: the part was renamed, not linked to a second name.
  EXPECT_EQ(lstatOf(dir.file("a.zip")).st_nlink, 1u);
}

TEST(PartFile, CommitRefusesWhenThePartNameNoLongerLeadsToTheFile) {
  TempDir dir;
  const std::string part = dir.file("a.zip.part");
  writeBytes(dir.file("a.zip"), "old");
  // Made as a file of its own, so its inode differs from that of the open part.
  writeBytes(dir.file("planted"), "planted");
  auto file = PartFile::create(part);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write("checked content"));
  // Someone swaps the name for another file after our checks.
  ASSERT_EQ(::rename(dir.file("planted").c_str(), part.c_str()), 0);
  Status s = file->commitTo(dir.file("a.zip"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, "Temporäre Datei wurde von außen verändert: " + part);
  // The refusal comes before the rename, so the old target keeps its content.
  EXPECT_EQ(*readFile(dir.file("a.zip")), "old");
}

TEST(PartFile, AFailedRenameNamesTheTarget) {
  TempDir dir;
  // A regular file cannot be renamed onto a folder, which makes the last step of the commit fail.
  ASSERT_TRUE(makeDirs(dir.file("a.zip/inside")));
  auto file = PartFile::create(dir.file("a.zip.part"));
  ASSERT_TRUE(file);
  Status s = file->commitTo(dir.file("a.zip"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
  // rfind with position 0 tests for a prefix; the system's reason that follows is left open.
  EXPECT_EQ(s.error().Message.rfind("Datei kann nicht umbenannt werden: " + dir.file("a.zip") + ": ", 0), 0u)
      << s.error().Message;
}

// ---- ReadableFile ---------------------------------------------------------------------

TEST(ReadableFile, ReadsAtAnyPositionAndFewerBytesOnlyAtTheEnd) {
  TempDir dir;
  writeBytes(dir.file("f"), "0123456789");
  auto file = ReadableFile::open(dir.file("f"));
  ASSERT_TRUE(file) << file.error().Message;
  EXPECT_EQ(*file->size(), 10);
  EXPECT_EQ(*file->readAt(0, 4), "0123");
  EXPECT_EQ(*file->readAt(6, 4), "6789");
  EXPECT_EQ(*file->readAt(8, 4), "89");
  // Starting at the end or beyond it is no error: pread returns 0 at once and the result is empty.
  EXPECT_EQ(*file->readAt(10, 4), "");
  EXPECT_EQ(*file->readAt(20, 4), "");
}

TEST(ReadableFile, OpensOnlyARegularFileAndNeverThroughALink) {
  TempDir dir;
  writeBytes(dir.file("real"), "content");
  ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // Holding the FIFO open keeps a careless open from waiting; the point is that it is refused.
  int fifoHold = ::open(dir.file("fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fifoHold, 0);
  ASSERT_TRUE(makeDirs(dir.file("folder")));

  struct Case {
    const char* name;
    ErrorKind kind;
  };
  // The link is refused by O_NOFOLLOW, while the FIFO and the folder can be opened and fail the
  // regular-file check. Only the missing name gives NotFound.
  const Case cases[] = {
      {"link", ErrorKind::FileSystem},
      {"fifo", ErrorKind::FileSystem},
      {"folder", ErrorKind::FileSystem},
      {"missing", ErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = ReadableFile::open(dir.file(c.name));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().Kind, c.kind);
    EXPECT_EQ(file.error().Message.rfind("Datei kann nicht gelesen werden: " + dir.file(c.name) + ": ", 0),
              0u)
        << file.error().Message;
  }
  ::close(fifoHold);
  // The link's target itself opens, so the refusal above was for the link and not for the file.
  EXPECT_TRUE(ReadableFile::open(dir.file("real")));
}

}  // namespace
}  // namespace pultwacht
