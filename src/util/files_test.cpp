#include "util/files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#ifndef _WIN32
#include "testsupport/in_child.h"
#endif
#include "util/file_system.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;

// A fresh, empty folder per test, removed again afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("pw-files-") + info->name() + "-" + std::to_string(processId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

TEST_F(FilesTest, ReadFileReturnsEveryByte) {
  // Larger than one read chunk, with NUL and high bytes.
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  put(path("data"), bytes);
  put(path("empty"), "");

  auto got = readFile(path("data"));
  ASSERT_TRUE(got.has_value()) << got.error().Message;
  EXPECT_EQ(*got, bytes);
  EXPECT_EQ(readFile(path("empty")), std::string());
}

TEST_F(FilesTest, ReadFileClassifiesFailures) {
  put(path("file"), "x");
  struct Case {
    std::string Path;
    ErrorKind Kind;
    int Errno;
  };
  const Case cases[] = {
      {path("missing"), ErrorKind::NotFound, ENOENT},
      {path("missing-dir/x"), ErrorKind::NotFound, ENOENT},
      {path("file/x"), ErrorKind::NotFound, ENOTDIR},  // a file where a folder should be
      {dir_.string(), ErrorKind::FileSystem, EISDIR},  // a folder where the file should be
  };
  for (const auto& c : cases) {
    auto got = readFile(c.Path);
    ASSERT_FALSE(got.has_value()) << c.Path;
    EXPECT_EQ(got.error().Kind, c.Kind) << c.Path;
    EXPECT_EQ(got.error().Code, c.Errno) << c.Path;
    EXPECT_EQ(got.error().Message,
              "Datei kann nicht gelesen werden: " + c.Path + ": " + systemErrorText(c.Errno));
  }
}

#ifndef _WIN32
// FIFOs, /dev and /proc are Linux things; the Windows half refuses links in its own test.
// Only regular files are read, never waiting on what is not one, and never more than the
// limit. Each read runs in a child with an alarm, so a read that blocks fails the case.
TEST_F(FilesTest, ReadFileTakesOnlyRegularFilesWithinTheLimit) {
  put(path("file"), "content");
  put(path("ten"), "0123456789");
  put(path("empty"), "");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("file", path("link-to-file"));
  fs::create_symlink(path("fifo"), path("link-to-fifo"));
  fs::create_symlink("nowhere", path("dangling"));
  const std::string notRegular = "keine gewöhnliche Datei (Pipe, Gerät oder Socket)";
  const std::string isLink = "ist eine symbolische Verknüpfung, der hier nicht gefolgt wird";
  struct Case {
    std::string Path;
    Links How;
    size_t Limit;
    std::string Want;  // "ok:<content>" or "<errno>:<reason>"
  };
  const Case cases[] = {
      {path("fifo"), Links::Refuse, kReadFileLimit, std::to_string(EINVAL) + ":" + notRegular},
      {path("fifo"), Links::Follow, kReadFileLimit, std::to_string(EINVAL) + ":" + notRegular},
      {"/dev/null", Links::Follow, kReadFileLimit, std::to_string(EINVAL) + ":" + notRegular},
      {path("link-to-file"), Links::Refuse, kReadFileLimit, std::to_string(ELOOP) + ":" + isLink},
      {path("link-to-file"), Links::Follow, kReadFileLimit, "ok:content"},
      {path("link-to-fifo"), Links::Refuse, kReadFileLimit, std::to_string(ELOOP) + ":" + isLink},
      {path("link-to-fifo"), Links::Follow, kReadFileLimit, std::to_string(EINVAL) + ":" + notRegular},
      {path("dangling"), Links::Follow, kReadFileLimit,
       std::to_string(ENOENT) + ":" + systemErrorText(ENOENT)},
      {path("ten"), Links::Refuse, 10, "ok:0123456789"},
      {path("ten"), Links::Refuse, 9, std::to_string(EFBIG) + ":größer als 9 Bytes"},
      {path("empty"), Links::Refuse, 0, "ok:"},
      // Reports no size, so only the read itself can notice the limit.
      {"/proc/self/status", Links::Refuse, 16, std::to_string(EFBIG) + ":größer als 16 Bytes"},
  };
  for (const Case& c : cases) {
    const std::string got = testkit::inChild(
        [&] {
          auto r = readFile(c.Path, c.How, c.Limit);
          if (r) return "ok:" + *r;
          const std::string lead = "Datei kann nicht gelesen werden: " + c.Path + ": ";
          if (!r.error().Message.starts_with(lead)) return "message: " + r.error().Message;
          const bool notFound = r.error().Code == ENOENT;
          if ((r.error().Kind == ErrorKind::NotFound) != notFound) return std::string("wrong kind");
          return std::to_string(r.error().Code) + ":" + r.error().Message.substr(lead.size());
        },
        10);
    EXPECT_EQ(got, c.Want) << c.Path << (c.How == Links::Follow ? " (following links)" : "");
  }
}
#endif

#ifndef _WIN32  // Linux's paths; Windows' own are in WindowsPaths below
TEST(FolderOf, DropsTheLastElementOnly) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/home/anna/.local/share/Pultwacht/bin/pultwacht", "/home/anna/.local/share/Pultwacht/bin"},
      {"/pultwacht", "/"},
      {"pultwacht", "."},
      {"build/pultwacht", "build"},
      {"/a b/O'Brien/x", "/a b/O'Brien"},
  };
  for (const auto& c : cases) EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
  EXPECT_EQ(fileNameOf("/home/anna/Downloads/grandMA3_stick_v2.2.1.1.zip"), "grandMA3_stick_v2.2.1.1.zip");
  EXPECT_EQ(fileNameOf("pultwacht"), "pultwacht");
}
#endif

TEST(SystemErrorText, ErrorsAreGermanWithTheSystemTextBeside) {
  const std::pair<int, std::string> german[] = {
      {ENOSPC, "Kein Speicherplatz mehr frei"},
#ifdef EDQUOT
      {EDQUOT, "Speicherkontingent erschöpft"},
#endif
      {EROFS, "Der Datenträger ist schreibgeschützt"},
      {EACCES, "Keine Berechtigung"},
      {EPERM, "Keine Berechtigung"},
      {ENOENT, "Datei oder Ordner nicht gefunden"},
      {ENAMETOOLONG, "Der Name ist zu lang"},
      {ENOTDIR, "Ein Teil des Pfads ist kein Ordner"},
      {EISDIR, "Das ist ein Ordner"},
      {EEXIST, "Ist schon vorhanden"},
      {EFBIG, "Die Datei ist zu groß für diesen Datenträger"},
      {EINVAL, "Ungültige Angabe, zum Beispiel ein Name, den der Datenträger nicht erlaubt"},
      {EIO, "Ein-/Ausgabefehler: Der Datenträger antwortet nicht richtig (abgezogen oder defekt?)"},
      {ENXIO, "Das Gerät ist nicht erreichbar"},
      {ETXTBSY, "Die Datei wird gerade als Programm ausgeführt"},
      {ELOOP, "Dort liegt ein symbolischer Link (oder zu viele hintereinander)"},
      {EBUSY, "Wird gerade benutzt"},
      {ENOTEMPTY, "Der Ordner ist nicht leer"},
      {EMFILE, "Zu viele offene Dateien"},
  };
  for (const auto& [err, words] : german)
    EXPECT_EQ(systemErrorText(err), words + " (" + std::generic_category().message(err) + ")") << err;

  // No error reaches the user in English alone: the rest get a German lead.
  for (int err : {EBADF, ESPIPE, EPIPE, 9999})
    EXPECT_EQ(systemErrorText(err), "Fehler des Systems (" + std::generic_category().message(err) + ")")
        << err;
}

TEST_F(FilesTest, ReadFileSaysInGermanWhatIsMissing) {
  auto got = readFile(path("missing"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message, "Datei kann nicht gelesen werden: " + path("missing") +
                                     ": Datei oder Ordner nicht gefunden (No such file or directory)");
}

TEST_F(FilesTest, MakeDirsCreatesAllParentsAndAcceptsExisting) {
  const std::string deep = path("a/b//c/");
  ASSERT_TRUE(makeDirs(deep, Access::Owner).has_value());
  EXPECT_TRUE(fs::is_directory(path("a/b/c")));
#ifndef _WIN32
  EXPECT_EQ(fs::status(path("a")).permissions(), fs::perms::owner_all);  // the mode reaches parents too
#endif
  EXPECT_TRUE(makeDirs(deep).has_value());  // already there
  EXPECT_TRUE(makeDirs(dir_.string()).has_value());
}

TEST_F(FilesTest, MakeDirsNamesTheFolderThatCouldNotBeMade) {
  put(path("file"), "x");
  struct Case {
    std::string Asked;
    std::string Blocked;  // the path the message must name
  };
  const Case cases[] = {
      {path("file"), path("file")},
      {path("file/sub/deeper"), path("file")},
  };
  for (const auto& c : cases) {
    auto got = makeDirs(c.Asked);
    ASSERT_FALSE(got.has_value()) << c.Asked;
    EXPECT_EQ(got.error().Kind, ErrorKind::FileSystem);
    EXPECT_EQ(got.error().Code, ENOTDIR);
    // Bare "<folder>: <system text>", for the caller to put its own sentence in front.
    EXPECT_EQ(got.error().Message, c.Blocked + ": " + systemErrorText(ENOTDIR));
  }
  EXPECT_EQ(readFile(path("file")), std::string("x"));
}

TEST_F(FilesTest, PathExistsAndRemoveFile) {
  put(path("file"), "x");
  EXPECT_TRUE(pathExists(path("file")));
  EXPECT_TRUE(pathExists(dir_.string()));
  EXPECT_FALSE(pathExists(path("missing")));

  EXPECT_TRUE(removeFile(path("file")).has_value());
  EXPECT_FALSE(pathExists(path("file")));

  auto again = removeFile(path("file"));
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Kind, ErrorKind::NotFound);
  EXPECT_EQ(again.error().Message,
            "Datei kann nicht gelöscht werden: " + path("file") + ": " + systemErrorText(ENOENT));

  fs::create_directory(path("folder"));
  auto folder = removeFile(path("folder"));
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Kind, ErrorKind::FileSystem);
  EXPECT_TRUE(fs::is_directory(path("folder")));
}

#ifndef _WIN32  // Linux's paths; Windows' own are in WindowsPaths below
TEST(CleanPath, CleansLexically) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"abc/./def", "abc/def"},
      {"./abc", "abc"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"abc/def/../../..", ".."},
      {"abc/def/../../../ghi", "../ghi"},
      {"../../abc/..", "../.."},
      {"../abc/..", ".."},
      {"/abc/..", "/"},
      {"/..", "/"},
      {"/../abc", "/abc"},
      {"/abc/def/../ghi/./jkl/", "/abc/ghi/jkl"},
      {"abc/-/../def", "abc/def"},
      {"...", "..."},
      {"a/.../..", "a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << '"' << in << '"';
}
#endif

#ifndef _WIN32  // Linux's paths; Windows' own are in WindowsPaths below
TEST(JoinPath, JoinsAndDropsEmptyElements) {
  struct Case {
    std::string_view A, B, Out;
  };
  const Case cases[] = {
      {"", "", ""},
      {"", "Pultwacht", "Pultwacht"},  // a missing base folder gives a relative path
      {"", "Downloads/grandMA3", "Downloads/grandMA3"},
      {"/home/u", "", "/home/u"},
      {"/home/u/", "Downloads", "/home/u/Downloads"},
      {"/home/u", "/x", "/home/u/x"},
      {"a", "../b", "b"},
      {"a/b", "..", "a"},
      {"/", "x", "/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.A, c.B), c.Out) << c.A << " + " << c.B;
}
#endif

// Windows' rules on every system: the drive listing's tests and the Windows program both
// depend on them. A share's root stays whole, as a drive's does.
TEST(WindowsPath, CleansByTheWindowsRules) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"E:\\", "E:\\"},
      {"E:/", "E:\\"},
      {"e:\\\\", "e:\\"},
      {"E:", "E:"},
      {"E:x\\..\\..", "E:.."},
      {"E:\\..", "E:\\"},
      {"E:\\a\\..\\..\\b", "E:\\b"},
      {"E:\\a\\.\\b\\\\c\\", "E:\\a\\b\\c"},
      {"E:/a/b/../c", "E:\\a\\c"},
      {"\\\\server\\share\\a\\..\\..\\..", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"C:\\users\\J\u00fcrgen/Downloads\\\\grandMA3\\", "C:\\users\\J\u00fcrgen\\Downloads\\grandMA3"},
      {"//server/share/x/", "\\\\server\\share\\x"},
      {"\\a\\..\\..", "\\"},
      {"a\\..\\..\\b", "..\\b"},
      {"", "."},
      {".", "."},
      {"a\\..", "."},
      {"Jürgen Groß\\.", "Jürgen Groß"},
      // A share keeps every element after it, and so do the long forms, whose root is the
      // drive or the share behind "\\?\" ("?" is no server, "UNC" no share).
      {"\\\\localhost\\share\\dl", "\\\\localhost\\share\\dl"},
      {"\\\\localhost\\share\\a\\b\\", "\\\\localhost\\share\\a\\b"},
      {"\\\\?\\UNC\\server\\share\\dl", "\\\\?\\UNC\\server\\share\\dl"},
      {"\\\\?\\UNC\\server\\share\\a\\..\\..\\..", "\\\\?\\UNC\\server\\share\\"},
      {"//?/unc/server/share/x/../y", "\\\\?\\unc\\server\\share\\y"},
      {"\\\\?\\UNC\\server\\share", "\\\\?\\UNC\\server\\share"},
      {"\\\\?\\C:\\dl\\..\\..", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanWindowsPath(in), want) << in;
}

#ifdef _WIN32
// Windows' roots stay whole, and either slash separates.
TEST(WindowsPaths, RootsStayAndBothSlashesSeparate) {
  const std::pair<std::string_view, std::string_view> cleaned[] = {
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:\\..", "C:\\"},
      {"C:\\users\\J\u00fcrgen/Downloads\\\\grandMA3\\", "C:\\users\\J\u00fcrgen\\Downloads\\grandMA3"},
      {"C:\\a\\..\\..\\b", "C:\\b"},
      {"\\\\server\\share\\a\\..\\..", "\\\\server\\share\\"},
      {"E:\\grandMA3\\.\\x", "E:\\grandMA3\\x"},
  };
  for (const auto& [in, out] : cleaned) EXPECT_EQ(cleanPath(in), out) << in;
  EXPECT_EQ(joinPath("C:\\users\\root", "Downloads/grandMA3"), "C:\\users\\root\\Downloads\\grandMA3");
  EXPECT_EQ(joinPath("E:\\", "x"), "E:\\x");
  EXPECT_EQ(joinPath("\\", "a"), "\\a");
  EXPECT_EQ(folderOf("C:\\x"), "C:\\");
  EXPECT_EQ(fileNameOf("C:\\a/b\\grandMA3_stick_v2.2.1.1.zip"), "grandMA3_stick_v2.2.1.1.zip");
  EXPECT_EQ(folderOf("C:\\a\\b"), "C:\\a");
  EXPECT_EQ(folderOf("\\\\server\\share\\x"), "\\\\server\\share\\");
}

// The forms of a server's share and of the long form are absolute and stay as written when
// a name is joined to them or the folder above is asked for; "C:x" and "\x" hang on the
// current drive or folder.
TEST(WindowsPaths, SharesAndLongFormsJoinWithoutLosingAnElement) {
  struct Case {
    std::string_view Folder, Name, Joined, Above;
  };
  const Case cases[] = {
      {"\\\\localhost\\share\\dl", "x.zip", "\\\\localhost\\share\\dl\\x.zip", "\\\\localhost\\share\\"},
      {"\\\\localhost\\share", "a\\b", "\\\\localhost\\share\\a\\b", "\\\\localhost\\share"},
      {"\\\\?\\UNC\\server\\share\\dl", "x.zip", "\\\\?\\UNC\\server\\share\\dl\\x.zip",
       "\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\C:\\dl", "..\\..\\x", "\\\\?\\C:\\x", "\\\\?\\C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Folder);
    EXPECT_TRUE(isAbsolutePath(c.Folder));
    EXPECT_EQ(joinPath(c.Folder, c.Name), c.Joined);
    EXPECT_EQ(folderOf(c.Folder), c.Above);
  }
  for (std::string_view relative : {"C:x", "\\x", "x\\y", "?\\C:\\x"})
    EXPECT_FALSE(isAbsolutePath(relative)) << relative;
}

bool isFolder(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::No);
  return facts && facts->Type == FileType::Folder;
}

TEST_F(FilesTest, MakeDirsCreatesEveryMissingFolderOfABackslashPath) {
  const std::string deep = path("Neu") + "\\Gr\u00f6\u00dfe\\grandMA3";
  ASSERT_TRUE(makeDirs(deep));
  EXPECT_TRUE(isFolder(deep));
  EXPECT_TRUE(isFolder(folderOf(deep)));
}
#endif

}  // namespace
}  // namespace pultwacht
