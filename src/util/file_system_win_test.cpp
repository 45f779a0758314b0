// The Windows half of the file seam against what Windows can plant: symbolic links and
// junctions at a name we write, a reader holding the file we replace, a lock held by
// another process, names with umlauts beyond 260 characters, a junction inside a tree we
// remove.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "testsupport/child_test.h"
#include "testsupport/test_files.h"
#include "util/file_system.h"
#include "util/reparse_win.h"
#include "util/wide_text.h"
#include "util/windows_win.h"

namespace pultwacht {
namespace {

using testkit::readBytes;

// Writes a file in one go through the code under test. A failed ASSERT returns from this helper
// only, so the calling test records a fatal failure but carries on with its next line.
void put(const std::string& path, const std::string& bytes) {
  Expected<File> file = createFresh(path, Access::Owner);
  ASSERT_TRUE(file) << path << ": " << file.error().Message;
  ASSERT_TRUE(file->write(bytes));
  ASSERT_TRUE(file->close());
}

// A folder of its own below the system's temporary folder, removed afterwards.
class WinFiles : public ::testing::Test {
 protected:
  // Each test gets a folder of its own: the process id keeps test processes running at the same
  // time apart, the static counter keeps tests within one process apart.
  void SetUp() override {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(n, 0u);
    // GetTempPathW returns the length without the terminator and a path that ends in a backslash,
    // so the folder name is appended without a separator.
    root_ = narrow(std::wstring(temp, n)) + "pultwacht-fs-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    ASSERT_TRUE(makeFolder(root_, Access::Owner)) << root_;
  }
  // gtest runs this after a skipped or aborted test body too, so what a test left half built also
  // goes through removeTree.
  void TearDown() override { EXPECT_TRUE(removeTree(root_)); }

  // Joins with a backslash and checks nothing, so a nested name such as "ordner\\drin.txt" works
  // as long as its folder was made before.
  std::string at(const std::string& name) const { return root_ + "\\" + name; }

  std::string root_;
};

// A junction at `link` to the folder `target` (absolute), made as the documented reparse
// data of a mount point; what Windows' own "mklink /J" does.
bool makeJunction(const std::string& link, const std::string& target, std::string* why) {
  // Reparse data is attached to a directory that already exists and is empty, so an ordinary
  // folder is made first. A name already taken ends here, with the reason in `why`.
  if (!CreateDirectoryW(widen(link).c_str(), nullptr)) {
    *why = "CreateDirectoryW: " + std::to_string(GetLastError());
    return false;
  }
  // A directory handle needs FILE_FLAG_BACKUP_SEMANTICS; FILE_FLAG_OPEN_REPARSE_POINT opens the
  // name itself instead of following it.
  UniqueHandle h(CreateFileW(widen(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    *why = "CreateFileW: " + std::to_string(GetLastError());
    return false;
  }
  const std::wstring substitute = L"\\??\\" + widen(target);
  const std::wstring print = widen(target);
  std::vector<wchar_t> names;
  names.insert(names.end(), substitute.begin(), substitute.end());
  names.push_back(L'\0');
  names.insert(names.end(), print.begin(), print.end());
  names.push_back(L'\0');
  // Counts both names and both terminators, in bytes. The length fields below leave the
  // terminators out.
  const WORD pathBytes = static_cast<WORD>(names.size() * sizeof(wchar_t));
  // The first 8 is the header (tag 4, data length 2, reserved 2), the second the four WORDs with
  // offsets and lengths. Zero filling sets the reserved field.
  std::vector<unsigned char> buf(8 + 8 + pathBytes, 0);
  const DWORD tag = 0xA0000003;  // mount point
  // The data length leaves out the 8 header bytes. For the target D:\x the substitute name has 8
  // characters and the print name 4, so pathBytes is (8 + 1 + 4 + 1) * 2 = 28, dataLength 36 and
  // the buffer 44.
  const WORD dataLength = static_cast<WORD>(8 + pathBytes);
  // Substitute offset and length, then print offset and length, in bytes from the start of the
  // names. For D:\x this gives 0, 16, 18, 8: the print name starts after the substitute name's
  // terminator.
  const WORD fields[4] = {0, static_cast<WORD>(substitute.size() * sizeof(wchar_t)),
                          static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t)),
                          static_cast<WORD>(print.size() * sizeof(wchar_t))};
  std::memcpy(buf.data(), &tag, 4);
  std::memcpy(buf.data() + 4, &dataLength, 2);
  std::memcpy(buf.data() + 8, fields, 8);
  std::memcpy(buf.data() + 16, names.data(), pathBytes);
  DWORD got = 0;
  const BOOL ok = DeviceIoControl(h.get(), FSCTL_SET_REPARSE_POINT, buf.data(),
                                  static_cast<DWORD>(buf.size()), nullptr, 0, &got, nullptr);
  // Read before the handle is closed, since closing may overwrite the thread's last error.
  const DWORD error = GetLastError();
  // The handle was opened with share mode 0, so RemoveDirectoryW could not remove the folder while
  // it is open.
  h.reset();
  if (!ok) {
    // Without this an ordinary folder would be left at the name where the caller asked for a
    // junction.
    RemoveDirectoryW(widen(link).c_str());
    *why = "FSCTL_SET_REPARSE_POINT: " + std::to_string(error);
  }
  return ok != 0;
}

// ---- What stands at a .part name ------------------------------------------------------

enum class Plant { File, FileLink, Junction };

// One kind of obstacle. Name becomes the last part of the test's name, so it has to be unique and
// made of characters gtest accepts there.
struct PlantCase {
  Plant Kind;
  const char* Name;
};

class PlantedAtPart : public WinFiles, public ::testing::WithParamInterface<PlantCase> {};

// Whatever stands at the name, the writer's calls never write through it: a create
// afresh replaces the name itself, and what a link or junction led to keeps its bytes.
TEST_P(PlantedAtPart, IsNeverWrittenThrough) {
  // The file link leads straight to the victim file, the junction to the folder around it. Both
  // are outside the .part name, so a change to the victim means that something was followed.
  const std::string outside = at("aussen");
  ASSERT_TRUE(makeFolder(outside, Access::Owner));
  const std::string victim = outside + "\\opfer.txt";
  put(victim, "unberührt");
  const std::string part = at("paket.zip.part");
  std::string why;
  switch (GetParam().Kind) {
    case Plant::File:
      put(part, "alt");
      break;
    case Plant::FileLink:
      if (Status made = makeLink(victim, part); !made)
        GTEST_SKIP() << "no symbolic link here: " << made.error().Message;
      // Wine 8 answers CreateSymbolicLinkW with success and makes nothing.
      if (examine(part)->Type == FileType::Missing) GTEST_SKIP() << "CreateSymbolicLinkW made no link here";
      // Makes sure the obstacle really is a link. Otherwise the refusals below would be tested
      // against something else.
      ASSERT_EQ(examine(part)->Type, FileType::Link);
      break;
    case Plant::Junction:
      if (!makeJunction(part, outside, &why)) GTEST_SKIP() << "no junction here: " << why;
      ASSERT_EQ(examine(part)->Type, FileType::Link);
      break;
  }
  // A plain file may be opened by name, so the ELOOP checks apply to the two link kinds only.
  const bool link = GetParam().Kind != Plant::File;

  // An exclusive create must refuse any name that is taken, whatever stands there. This and the
  // opens below come before createFresh, which replaces the obstacle they need.
  Expected<File> exclusive = createExclusive(part, Access::Owner);
  ASSERT_FALSE(exclusive);
  EXPECT_EQ(exclusive.error().Code, EEXIST);

  if (link) {
    Expected<File> reading = openForReading(part, Follow::No);
    ASSERT_FALSE(reading);
    EXPECT_EQ(reading.error().Code, ELOOP);
    Expected<File> lockFile = openOrCreate(part, Access::Owner);
    ASSERT_FALSE(lockFile);
    EXPECT_EQ(lockFile.error().Code, ELOOP);
    // The folder itself is no link and opens normally; the refusals that follow concern the name
    // inside it, reached through the folder handle instead of a full path.
    Expected<Folder> folder = Folder::open(root_, Follow::No);
    ASSERT_TRUE(folder);
    Expected<File> inFolder = folder->openOrCreateFile("paket.zip.part", Access::Owner);
    ASSERT_FALSE(inFolder);
    EXPECT_EQ(inFolder.error().Code, ELOOP);
    Expected<File> readBack = folder->openUncached("paket.zip.part");
    ASSERT_FALSE(readBack);
    EXPECT_EQ(readBack.error().Code, ELOOP);
    Expected<Folder> asFolder = Folder::open(part, Follow::No);
    ASSERT_FALSE(asFolder);
    // A junction is a directory and is refused for being a link; a link to a file is no directory
    // in the first place, so ENOTDIR is expected.
    EXPECT_EQ(asFolder.error().Code, GetParam().Kind == Plant::Junction ? ELOOP : ENOTDIR);
  }

  Expected<File> fresh = createFresh(part, Access::Owner);
  ASSERT_TRUE(fresh) << fresh.error().Message;
  ASSERT_TRUE(fresh->write("neu"));
  ASSERT_TRUE(fresh->close());
  // This alone would not tell the cases apart: had the write gone through the file link, reading
  // the name would give "neu" as well. The type and the victim's bytes decide it.
  EXPECT_EQ(readBytes(part), "neu");
  EXPECT_EQ(examine(part)->Type, FileType::Regular);
  EXPECT_EQ(readBytes(victim), "unberührt");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedAtPart,
                         ::testing::Values(PlantCase{Plant::File, "File"},
                                           PlantCase{Plant::FileLink, "FileLink"},
                                           PlantCase{Plant::Junction, "Junction"}),
                         [](const auto& test) { return std::string(test.param.Name); });

// ---- Reading back without the cache ----------------------------------------------------

// FILE_FLAG_NO_BUFFERING reads whole sectors into a sector-aligned buffer: the blocks of
// kUncachedBlock in a buffer aligned to kUncachedAlign bring the file back whole, its short
// last block included.
TEST_F(WinFiles, AFileOpenedUncachedReadsBackWholeInAlignedBlocks) {
  // Two full blocks and 3 bytes more, so the end of the file falls inside a block and the last
  // read has to come back short.
  std::string content(2 * kUncachedBlock + 3, '\0');
  // i * 13 alone repeats every 256 bytes; i >> 10 shifts the pattern every 1024. Byte 0 is 0 and
  // byte 1024 is 1, so misplaced stretches show.
  for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 13) ^ (i >> 10));
  put(at("image.bin"), content);
  Expected<Folder> folder = Folder::open(root_, Follow::No);
  ASSERT_TRUE(folder);
  Expected<File> file = folder->openUncached("image.bin");
  ASSERT_TRUE(file) << file.error().Message;
  // Memory from the aligned operator new[] must go back through the delete[] with the same
  // alignment, which the default deleter does not call; hence the deleter of its own.
  std::unique_ptr<char[], void (*)(char*)> buf(
      static_cast<char*>(::operator new[](kUncachedBlock, std::align_val_t{kUncachedAlign})),
      [](char* p) { ::operator delete[](p, std::align_val_t{kUncachedAlign}); });
  std::string read;
  for (;;) {
    Expected<size_t> n = file->read(buf.get(), kUncachedBlock);
    ASSERT_TRUE(n) << n.error().Message;
    // Zero bytes mark the end of the file. A short read does not end the loop, its bytes are
    // appended and the next read is tried.
    if (*n == 0) break;
    read.append(buf.get(), *n);
  }
  EXPECT_EQ(read.size(), content.size());
  // Compared as a bool, so that a mismatch does not print both contents; the size check above
  // still shows how much came back.
  EXPECT_TRUE(read == content);
  Expected<File> missing = folder->openUncached("fehlt.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code, ENOENT);
  Expected<Folder> notAFolder = folder->openFolder("image.bin");
  ASSERT_FALSE(notAFolder);
  EXPECT_EQ(notAFolder.error().Code, ENOTDIR);
}

// ---- Replacing ------------------------------------------------------------------------

TEST_F(WinFiles, ReplacesAFileThatIsOpen) {
  const std::string target = at("einstellungen.json");
  put(target, "alt");
  // Stays open across the rename, which is the point: Windows refuses to replace an open file
  // unless both the open and the rename allow for it.
  Expected<File> reader = openForReading(target, Follow::No);
  ASSERT_TRUE(reader);
  const std::string temp = at("einstellungen.json.tmp");
  put(temp, "neu");

  ASSERT_TRUE(renameOver(temp, target));
  EXPECT_EQ(readBytes(target), "neu");
  EXPECT_EQ(examine(temp)->Type, FileType::Missing);
  // The reader keeps the file it opened.
  EXPECT_EQ(reader->readAt(0, 16).value_or("?"), "alt");
}

TEST_F(WinFiles, RenameOntoAFolderIsRefusedAsOnLinux) {
  const std::string temp = at("a.tmp");
  put(temp, "x");
  ASSERT_TRUE(makeFolder(at("ordner"), Access::Owner));
  Status renamed = renameOver(temp, at("ordner"));
  ASSERT_FALSE(renamed);
  // The refusal must also leave the source in place with its content, so that a caller can try
  // again or clean up.
  EXPECT_EQ(renamed.error().Code, EISDIR);
  EXPECT_EQ(readBytes(temp), "x");
}

// ---- Locks held by another process ----------------------------------------------------

PULTWACHT_CHILD(HoldFileLockWin) {
  Expected<File> file = openOrCreate(args.at(0), Access::Owner);
  // A file that did not open counts as not locked, so the parent reads "refused" in either case
  // and stops at its first assertion.
  Expected<bool> locked = file ? file->lock(File::Wait::No) : Expected<bool>(false);
  testkit::childSays(locked && *locked ? "holding" : "refused");
  // `file` has to stay open, and the lock with it, until the parent is done; returning closes it.
  testkit::childWaitForParent();
  return 0;
}

// The same exchange for a folder: report the result of the lock, then keep the handle until the
// parent has finished its checks.
PULTWACHT_CHILD(HoldFolderLockWin) {
  Expected<Folder> folder = Folder::open(args.at(0), Follow::No);
  Expected<bool> locked = folder ? folder->lock(File::Wait::No) : Expected<bool>(false);
  testkit::childSays(locked && *locked ? "holding" : "refused");
  testkit::childWaitForParent();
  return 0;
}

TEST_F(WinFiles, AFileLockHeldByAnotherProcessKeepsUsOutUntilItEnds) {
  const std::string path = at("sperre.lock");
  {
    testkit::ChildTest child("HoldFileLockWin", {path});
    // Waiting for this line orders the two processes: the child has its lock before we try ours.
    ASSERT_EQ(child.readLine(), "holding");
    Expected<File> ours = openOrCreate(path, Access::Owner);
    ASSERT_TRUE(ours);
    // value_or(true) turns an error into a failed check. The expected answer is a plain false for
    // "held by someone else", not an error.
    EXPECT_EQ(ours->lock(File::Wait::No).value_or(true), false);
    // The lock keeps out lockers only: the content stays readable and writable.
    EXPECT_TRUE(ours->write("pid"));
    EXPECT_EQ(ours->readAt(0, 3).value_or("?"), "pid");
    EXPECT_EQ(child.finish(), 0);
    // Once the child has ended, the same handle that was refused before gets the lock; here an
    // error counts as false and fails.
    EXPECT_EQ(ours->lock(File::Wait::No).value_or(false), true);
  }
}

// The inner block matters: the child and both folder handles must be gone before the folder is
// searched for leftovers.
TEST_F(WinFiles, AFolderLockHeldByAnotherProcessLeavesNothingBehind) {
  {
    testkit::ChildTest child("HoldFolderLockWin", {root_});
    ASSERT_EQ(child.readLine(), "holding");
    Expected<Folder> ours = Folder::open(root_, Follow::No);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->lock(File::Wait::No).value_or(true), false);
    // The lock file is nothing the folder's callers see.
    Expected<std::vector<FolderEntry>> seen = ours->list([](std::string_view) { return true; }, 10);
    ASSERT_TRUE(seen);
    // The filter accepts every name, so an empty result means that the listing itself leaves the
    // lock file out.
    EXPECT_TRUE(seen->empty());
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(ours->lock(File::Wait::No).value_or(false), true);
    // Between handles of one process as between processes.
    Expected<Folder> second = Folder::open(root_, Follow::No);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->lock(File::Wait::No).value_or(true), false);
    // Gives up the lock while the handle stays open, so `second` gets it by the unlock and not by
    // a close.
    ours->unlock();
    EXPECT_EQ(second->lock(File::Wait::No).value_or(false), true);
  }
  // Every handle is closed: no file stays in the user's folder.
  WIN32_FIND_DATAW found{};
  // Searches with the Windows call because Folder::list hides the lock file and would report an
  // empty folder even if one had stayed.
  HANDLE search = FindFirstFileW(widen(root_ + "\\*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // gtest evaluates the streamed message only when the check fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(names.empty()) << narrow(names.front());
}

// ---- Long names with umlauts ----------------------------------------------------------

TEST_F(WinFiles, AFolderOfJuergenGrossDeeperThan260Characters) {
  std::string deep = root_;
  std::vector<std::string> levels;
  while (deep.size() < 300) {
    deep += "\\Jürgen Groß Übergröße Ölförderung";
    // Made level by level, since makeFolder does not create missing parents but answers ENOENT.
    ASSERT_TRUE(makeFolder(deep, Access::Owner)) << deep.size();
  }
  // The loop counts UTF-8 bytes, the Windows limit counts UTF-16 units. One level adds 41 bytes
  // but only 34 units, as its seven umlauts and ß take two bytes each.
  ASSERT_GT(widen(deep).size(), 260u);
  const std::string file = deep + "\\Grüße.txt";
  put(file, "ä");
  const std::string temp = deep + "\\Grüße.tmp";
  put(temp, "öß");
  ASSERT_TRUE(renameOver(temp, file));
  EXPECT_EQ(readBytes(file), "öß");
  Expected<FileFacts> facts = examine(file);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->Type, FileType::Regular);
  // "öß" is two characters of two bytes each in UTF-8. The replaced content "ä" had 2 bytes, so 4
  // also shows that the new file is in place.
  EXPECT_EQ(facts->Size, 4);

  Expected<std::vector<FolderEntry>> entries = listFolder(
      deep, [](std::string_view) { return true; }, 10);
  ASSERT_TRUE(entries) << entries.error().Message;
  // Exactly one entry: the temporary name is gone after the rename, and "." and ".." are not
  // reported.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Name, "Grüße.txt");
  EXPECT_EQ((*entries)[0].Facts.Type, FileType::Regular);

  Expected<std::string> real = realPath(file);
  ASSERT_TRUE(real) << real.error().Message;
  // Only a part is compared, so the test does not depend on how the system spells the path to the
  // temporary folder.
  EXPECT_NE(real->find("Jürgen Groß"), std::string::npos) << *real;

  // Starts at the topmost of the nested folders, so the removal has to work its way down through
  // paths beyond the limit.
  ASSERT_TRUE(removeTree(root_ + "\\Jürgen Groß Übergröße Ölförderung"));
  EXPECT_EQ(examine(root_ + "\\Jürgen Groß Übergröße Ölförderung")->Type, FileType::Missing);
}

// ---- Names that are no UTF-16 -----------------------------------------------------------

TEST(WideText, WellFormedOnlyWithEverySurrogatePaired) {
  const std::wstring pair = L"\xD83D\xDE00";  // U+1F600
  EXPECT_TRUE(isWellFormedUtf16(L""));
  EXPECT_TRUE(isWellFormedUtf16(L"Grüße.txt"));
  EXPECT_TRUE(isWellFormedUtf16(L"a" + pair + L".txt"));
  // In order: a high surrogate followed by an ordinary character, a low one without a high one, a
  // high one at the end, a pair in reverse order, and a high one before a valid pair.
  const std::vector<std::wstring> bad = {L"a\xD800.txt", L"a\xDC00", L"\xD800", L"\xDE00\xD83D",
                                         L"\xD800\xD800\xDC00"};
  for (const std::wstring& name : bad) EXPECT_FALSE(isWellFormedUtf16(name)) << narrow(name);
}

// A file whose name holds an unpaired surrogate would be listed as "a\uFFFD.txt", a name
// that reaches another file or none: the listing refuses it instead.
TEST_F(WinFiles, AListingRefusesANameThatIsNoUtf16) {
  // An ordinary neighbour: the listing as a whole has to fail, not just leave out the bad name and
  // return this one.
  put(at("gut.txt"), "x");
  // Built as a wide string because UTF-8 has no valid form for a lone surrogate. The escape \xD800
  // ends at the dot; a hex digit in its place would be taken into the number.
  const std::wstring lone = widen(root_) + L"\\a\xD800.txt";
  UniqueHandle made(
      CreateFileW(lone.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!made)
    GTEST_SKIP() << "Dieses System legt keinen Namen mit einzelnem Ersatzzeichen an: " << GetLastError();
  made.reset();
  Expected<std::vector<FolderEntry>> entries = listFolder(
      root_, [](std::string_view) { return true; }, 10);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().Code, EILSEQ);
  EXPECT_NE(entries.error().Message.find("kein gültiges UTF-16"), std::string::npos)
      << entries.error().Message;
  // Removed here by its UTF-16 name, which no UTF-8 path can spell, so that TearDown finds a
  // folder without it.
  EXPECT_TRUE(DeleteFileW(lone.c_str()));
}

// ---- Removing a tree ------------------------------------------------------------------

TEST_F(WinFiles, RemovingATreeRemovesAJunctionInsideAsTheLinkOnly) {
  // Beside the tree and not in it, so the removal can reach this folder only by following the
  // junction.
  const std::string outside = at("fremd");
  ASSERT_TRUE(makeFolder(outside, Access::Owner));
  put(outside + "\\bleibt.txt", "bleibt");
  const std::string tree = at("baum");
  ASSERT_TRUE(makeFolder(tree, Access::Owner));
  ASSERT_TRUE(makeFolder(tree + "\\unter", Access::Owner));
  put(tree + "\\unter\\weg.txt", "weg");
  std::string why;
  // Placed one level down, so the removal meets it on its way through the tree and not as its
  // starting point.
  if (!makeJunction(tree + "\\unter\\abzweig", outside, &why)) GTEST_SKIP() << "no junction here: " << why;
  // The junction leads where it says, or this test would show nothing.
  ASSERT_EQ(readBytes(tree + "\\unter\\abzweig\\bleibt.txt"), "bleibt");

  ASSERT_TRUE(removeTree(tree));
  EXPECT_EQ(examine(tree)->Type, FileType::Missing);
  // The tree is gone, the junction with it, yet the file behind the junction still has its bytes.
  EXPECT_EQ(readBytes(outside + "\\bleibt.txt"), "bleibt");
}

// Here the junction is itself the argument of removeTree, so the very first name must be
// recognised as a link before anything below it is listed.
TEST_F(WinFiles, RemovingAJunctionItselfLeavesItsTarget) {
  const std::string outside = at("fremd");
  ASSERT_TRUE(makeFolder(outside, Access::Owner));
  put(outside + "\\bleibt.txt", "bleibt");
  std::string why;
  if (!makeJunction(at("abzweig"), outside, &why)) GTEST_SKIP() << "no junction here: " << why;
  Expected<std::string> text = linkText(at("abzweig"));
  ASSERT_TRUE(text) << text.error().Message;
  EXPECT_EQ(*text, outside);

  ASSERT_TRUE(removeTree(at("abzweig")));
  EXPECT_EQ(examine(at("abzweig"))->Type, FileType::Missing);
  EXPECT_EQ(readBytes(outside + "\\bleibt.txt"), "bleibt");
}

// ---- Errors ---------------------------------------------------------------------------

TEST_F(WinFiles, SystemErrorsArriveAsErrnoValues) {
  // Got holds the finished result: the calls run while the list below is being built, and the loop
  // only compares.
  struct Case {
    const char* What;
    Status Got;
    int Want;
  };
  put(at("da.txt"), "x");
  ASSERT_TRUE(makeFolder(at("ordner"), Access::Owner));
  put(at("ordner\\drin.txt"), "x");
  // Every call here is meant to fail, so none changes the folder and the rows do not depend on one
  // another.
  const std::vector<Case> cases = {
      {"missing file", removeName(at("fehlt.txt")), ENOENT},
      {"missing folder on the way", makeFolder(at("fehlt\\neu"), Access::Owner), ENOENT},
      {"name taken", makeFolder(at("da.txt"), Access::Owner), EEXIST},
      {"folder as a file", removeName(at("ordner")), EISDIR},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.Got) << c.What;
    EXPECT_EQ(c.Got.error().Code, c.Want) << c.What << ": " << c.Got.error().Message;
  }
  Status notFound = removeName(at("fehlt.txt"));
  EXPECT_EQ(notFound.error().Kind, ErrorKind::NotFound);
  EXPECT_NE(notFound.error().Message.find("nicht gefunden"), std::string::npos) << notFound.error().Message;
}

TEST_F(WinFiles, AnIdNamesOneFile) {
  put(at("a.txt"), "a");
  put(at("b.txt"), "b");
  Expected<FileFacts> a = examine(at("a.txt"));
  Expected<FileFacts> b = examine(at("b.txt"));
  Expected<File> opened = openForReading(at("a.txt"), Follow::No);
  // All three are checked together before any is dereferenced below.
  ASSERT_TRUE(a && b && opened);
  EXPECT_NE(a->Id, b->Id);
  // The id found through the name and the one found through an open handle must agree, or the two
  // could not be compared to tell whether a name still leads to the opened file.
  EXPECT_EQ(opened->facts()->Id, a->Id);
  EXPECT_EQ(a->Names, 1u);
  EXPECT_TRUE(a->OwnedByUs);
}

// ---- Telling a link from what it leads to ----------------------------------------------

// What each system shows for a name and the handle opened on it without following, faked:
// Windows' links and junctions, its reparse points that are files, and Wine's view of a
// Linux link to a folder, which no junction or link made under Wine shows (it makes none).
TEST(SeenAsLink, LinksJunctionsAndWhatWineShowsOfALinuxLink) {
  constexpr uint32_t kFile = FILE_ATTRIBUTE_ARCHIVE, kFolder = FILE_ATTRIBUTE_DIRECTORY;
  constexpr uint32_t kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  struct Case {
    const char* What;
    // Attributes and Tag describe what was opened or listed, NameAttributes what the name itself
    // shows; kUnknownAttributes stands in where there is no answer for the name.
    uint32_t Attributes, Tag, NameAttributes;
    bool Link;
  };
  // The reparse bit alone does not decide: with a symlink or mount point tag it means a link, with
  // the deduplication or cloud tag it does not. With tag 0, the bit on either side means a link,
  // as in the two Wine rows. The last row keeps unknown attributes from being read as if they had
  // the bit set.
  const Case cases[] = {
      {"a file", kFile, 0, kFile, false},
      {"a folder", kFolder, 0, kFolder, false},
      {"a symbolic link to a file", kFile | kReparse, IO_REPARSE_TAG_SYMLINK, kFile | kReparse, true},
      {"a symbolic link to a folder", kFolder | kReparse, IO_REPARSE_TAG_SYMLINK, kFolder | kReparse, true},
      {"a junction", kFolder | kReparse, IO_REPARSE_TAG_MOUNT_POINT, kFolder | kReparse, true},
      {"a junction in a listing", kFolder | kReparse, IO_REPARSE_TAG_MOUNT_POINT, kUnknownAttributes, true},
      {"a deduplicated file", kFile | kReparse, IO_REPARSE_TAG_DEDUP, kFile | kReparse, false},
      {"a cloud folder (OneDrive)", kFolder | kReparse, 0x9000601A, kFolder | kReparse, false},
      {"Wine: a Linux link to a folder, opened", kFolder, 0, kFolder | kReparse, true},
      {"Wine: a Linux link to a folder, listed", kFolder | kReparse, 0, kUnknownAttributes, true},
      {"a name gone since the open", kFolder, 0, kUnknownAttributes, false},
  };
  for (const Case& c : cases) EXPECT_EQ(seenAsLink(c.Attributes, c.Tag, c.NameAttributes), c.Link) << c.What;
}

}  // namespace
}  // namespace pultwacht
