#include "util/folder_check.h"

#include <gtest/gtest.h>

#include <string>

namespace pultwacht {
namespace {

using namespace std::string_literals;

#ifdef _WIN32
const std::string kRoot = "C:\\dl";
#else
const std::string kRoot = "/dl";
#endif

// Every control character is refused, wherever it stands, before anything else is looked
// at; the rest of Unicode is a name like any other.
TEST(FolderCheck, AControlCharacterAnywhereIsRefused) {
  for (const std::string& path : {kRoot + "\0x"s, kRoot + "\x01", kRoot + "\n", "\t" + kRoot,
                                  kRoot + "\x1F" + "a", kRoot + "\x7F", "rel\0ativ"s}) {
    SCOPED_TRACE(shownPath(path));
    EXPECT_TRUE(hasControlCharacter(path));
    const FolderProblem p = folderProblem(path);
    EXPECT_EQ(p.Fault, FolderFault::ControlCharacter);
    EXPECT_EQ(p.Reason, "enthält ein Steuerzeichen");
  }
  for (const std::string& path :
       {kRoot, kRoot + " Gr\u00f6\u00dfe", kRoot + "\u0080\u00a0\u2028x", kRoot + "~"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(hasControlCharacter(path));
    EXPECT_FALSE(folderProblem(path));
  }
  EXPECT_EQ(folderProblem("dl").Fault, FolderFault::Relative);
  EXPECT_EQ(folderProblem("dl").Reason, "ist kein absoluter Pfad");
}

TEST(FolderCheck, ShownPathEscapesControlCharactersOnly) {
  EXPECT_EQ(shownPath("/dl\0x"s), "/dl\\x00x");
  EXPECT_EQ(shownPath("a\nb\x7F\x1F"), "a\\x0Ab\\x7F\\x1F");
  EXPECT_EQ(shownPath("C:\\Gr\u00f6\u00dfe\\x"), "C:\\Gr\u00f6\u00dfe\\x");
}

// Windows' names that stand for something else than a folder, checked by Windows' rules on
// every system.
TEST(FolderCheck, WindowsRefusesDeviceNamesStreamsAndDevicePaths) {
  struct Case {
    std::string_view Path;
    FolderFault Fault;
    std::string_view Reason;
  };
  const Case cases[] = {
      {"C:\\dl\\CON", FolderFault::DeviceName, "enthält den Windows-Gerätenamen „CON“"},
      {"C:/nul.txt/dl", FolderFault::DeviceName, "enthält den Windows-Gerätenamen „nul.txt“"},
      {"\\\\server\\share\\com1", FolderFault::DeviceName, "enthält den Windows-Gerätenamen „com1“"},
      {"\\\\?\\C:\\dl\\AUX", FolderFault::DeviceName, "enthält den Windows-Gerätenamen „AUX“"},
      {"C:\\dl\\ads:stream", FolderFault::Colon,
       "enthält einen Doppelpunkt außerhalb der Laufwerksangabe („ads:stream“)"},
      {"C:\\dl\\x:", FolderFault::Colon, "enthält einen Doppelpunkt außerhalb der Laufwerksangabe („x:“)"},
      {"C:\\D:", FolderFault::Colon, "enthält einen Doppelpunkt außerhalb der Laufwerksangabe („D:“)"},
      {"\\\\?\\UNC\\server\\share\\a:b", FolderFault::Colon,
       "enthält einen Doppelpunkt außerhalb der Laufwerksangabe („a:b“)"},
      {"\\\\.\\C:\\dl", FolderFault::DevicePath, "ist ein Gerätepfad"},
      {"\\\\?\\GLOBALROOT\\Device\\x", FolderFault::DevicePath, "ist ein Gerätepfad"},
      // Names that only look alike, and the drive in its places.
      {"C:\\dl\\CONSOLE", FolderFault::None, ""},
      {"c:\\Gr\u00f6\u00dfe\\grandMA3", FolderFault::None, ""},
      {"\\\\?\\C:\\dl", FolderFault::None, ""},
      {"\\\\?\\unc\\server\\share\\dl", FolderFault::None, ""},
      {"\\\\localhost\\share\\dl", FolderFault::None, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    const FolderProblem p = windowsNameProblem(c.Path);
    EXPECT_EQ(p.Fault, c.Fault);
    EXPECT_EQ(p.Reason, c.Reason);
  }
}

// On Windows the download folder's own check applies them; on Linux ":" and "CON" are names
// like any other.
TEST(FolderCheck, DeviceNamesAndColonsCountOnWindowsOnly) {
  for (const char* path : {"C:\\dl\\CON", "C:\\dl\\ads:stream"}) {
#ifdef _WIN32
    EXPECT_TRUE(folderProblem(path)) << path;
#else
    EXPECT_EQ(folderProblem(path).Fault, FolderFault::Relative) << path;
#endif
  }
#ifndef _WIN32
  EXPECT_FALSE(folderProblem("/dl/CON"));
  EXPECT_FALSE(folderProblem("/dl/ads:stream"));
#endif
}

}  // namespace
}  // namespace pultwacht
