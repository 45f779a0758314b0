// The Windows helpers every Windows file shares: the one table from a Windows error to an
// errno value and a kind, the one text of an error, and the long form of a path.
#include "util/windows_win.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "util/wide_text.h"

namespace pultwacht {
namespace {

struct ErrorCase {
  DWORD Windows;
  int Errno;
  ErrorKind Kind;
};

TEST(WindowsErrors, OneTableForErrnoAndKind) {
  const ErrorCase cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT, ErrorKind::NotFound},
      {ERROR_PATH_NOT_FOUND, ENOENT, ErrorKind::NotFound},
      {ERROR_DIRECTORY, ENOTDIR, ErrorKind::NotFound},
      {ERROR_ACCESS_DENIED, EACCES, ErrorKind::FileSystem},
      // Held open by another program: busy for now, not forbidden.
      {ERROR_SHARING_VIOLATION, EBUSY, ErrorKind::FileSystem},
      {ERROR_LOCK_VIOLATION, EBUSY, ErrorKind::FileSystem},
      {ERROR_DISK_FULL, ENOSPC, ErrorKind::FileSystem},
      {ERROR_WRITE_PROTECT, EROFS, ErrorKind::FileSystem},
      {ERROR_ALREADY_EXISTS, EEXIST, ErrorKind::FileSystem},
      {ERROR_NOT_READY, ENODEV, ErrorKind::FileSystem},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, ErrorKind::FileSystem},
      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY, ErrorKind::FileSystem},
      {ERROR_CANT_RESOLVE_FILENAME, ELOOP, ErrorKind::FileSystem},
      {0xDEADu, EIO, ErrorKind::FileSystem},  // unknown to the table
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(errnoForWindowsError(c.Windows), c.Errno) << c.Windows;
    EXPECT_EQ(errorKindForWindowsError(c.Windows), c.Kind) << c.Windows;
  }
}

// The system's words, then the code as eight hex digits; an HRESULT never as a negative
// number, and a code without words gets German ones.
TEST(WindowsErrors, TextIsTheSystemsWordsAndTheCodeInHex) {
  const std::string denied = windowsErrorText(ERROR_ACCESS_DENIED);
  ASSERT_TRUE(denied.ends_with(" (0x00000005)")) << denied;
  const std::string words = denied.substr(0, denied.size() - std::string(" (0x00000005)").size());
  EXPECT_FALSE(words.empty()) << denied;
  EXPECT_NE(words, "Fehler des Systems") << "the system knows this one";
  EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << denied;
  EXPECT_FALSE(words.ends_with(".")) << denied;

  const std::string hr = hresultText(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(hr.ends_with(" (0x80070005)")) << hr;
  EXPECT_EQ(hr.find('-'), std::string::npos) << hr;

  // The customer bit: no code of the system's has words for it.
  EXPECT_EQ(windowsErrorText(0x2000ABCDu), "Fehler des Systems (0x2000ABCD)");
  EXPECT_EQ(hresultText(static_cast<HRESULT>(0xA000BEEFu)), "Fehler des Systems (0xA000BEEF)");

  const Error e = windowsError("C:\\Daten\\ä.txt", ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(e.Kind, ErrorKind::NotFound);
  EXPECT_EQ(e.Code, ENOENT);
  EXPECT_EQ(e.Message, "C:\\Daten\\ä.txt: " + windowsErrorText(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(windowsError("", ERROR_DISK_FULL).Message, windowsErrorText(ERROR_DISK_FULL));
}

struct PathCase {
  const wchar_t* Path;
  const wchar_t* Long;
};

TEST(WindowsPaths, LongFormForDrivesAndSharesOnly) {
  const PathCase cases[] = {
      {L"C:\\a\\b", L"\\\\?\\C:\\a\\b"},
      {L"e:\\", L"\\\\?\\e:\\"},
      {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      // Already long, a device, or not absolute: as they are.
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\a"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\.\\E:", L"\\\\.\\E:"},
      {L"a\\b", L"a\\b"},
      {L"\\a", L"\\a"},
      {L"C:a", L"C:a"},
      {L"", L""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(withLongPathPrefix(c.Path), c.Long) << narrow(c.Path);
}

// What every call of the seam gets from a folder the user names: a share's elements stay
// behind the share (a folder "\\localhost\share\dl" was once written "\\localhost\sharedl"),
// "." and ".." go without climbing above the root, and a long form is taken as written.
TEST(WindowsPaths, LongFormOfAFolderKeepsEveryElement) {
  const PathCase cases[] = {
      {L"\\\\localhost\\share\\dl", L"\\\\?\\UNC\\localhost\\share\\dl"},
      {L"\\\\localhost\\share\\a\\b", L"\\\\?\\UNC\\localhost\\share\\a\\b"},
      {L"\\\\server\\share\\a\\.\\..\\..\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share\\"},
      {L"C:\\a\\.\\b\\..\\c", L"\\\\?\\C:\\a\\c"},
      {L"C:\\..\\..", L"\\\\?\\C:\\"},
      {L"\\\\?\\UNC\\server\\share\\a\\..", L"\\\\?\\UNC\\server\\share\\a\\.."},
      {L"\\\\?\\C:\\dl", L"\\\\?\\C:\\dl"},
      {L"\\\\.\\E:", L"\\\\.\\E:"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(longFormOf(c.Path), c.Long) << narrow(c.Path);
}

TEST(WindowsPaths, ShortFormUndoesTheLongOne) {
  for (const wchar_t* path : {L"C:\\a\\b", L"\\\\server\\share\\x", L"e:\\"})
    EXPECT_EQ(withoutLongPathPrefix(withLongPathPrefix(path)), path);
  EXPECT_EQ(withoutLongPathPrefix(L"\\\\?\\UNC\\srv\\s"), L"\\\\srv\\s");
  EXPECT_EQ(withoutLongPathPrefix(L"\\\\.\\E:"), L"\\\\.\\E:");
  EXPECT_EQ(withoutLongPathPrefix(L"a\\b"), L"a\\b");
}

}  // namespace
}  // namespace pultwacht
