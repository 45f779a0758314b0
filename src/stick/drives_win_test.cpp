// The drive listing over the real volume calls, under Windows (or Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stick/drive_letters.h"
#include "stick/drives.h"
#include "testsupport/fake_drive_lister.h"
#include "testsupport/fake_vendor.h"
#include "util/files.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

TEST(FindStickOnWindows, MatchesByTheWindowsRulesWithoutRegardToCase) {
  testkit::FakeDriveLister lister;
  lister.Drives = {Drive{"E:\\", "STICK (E:)", "STICK", 8, 4},
                   Drive{"D:\\Tests\\Jürgen", "Jürgen (Testordner)", "Jürgen", 16, 2}};
  struct Case {
    const char* root;
    const char* found;  // nullptr: none
  };
  const Case cases[] = {
      {"E:\\", "STICK (E:)"},
      {"e:\\", "STICK (E:)"},
      {"E:/", "STICK (E:)"},
      {"E:\\.", "STICK (E:)"},
      {"E:\\x\\..", "STICK (E:)"},
      {"E:", "STICK (E:)"},  // a stick named by its letter alone
      {"e:", "STICK (E:)"},
      {"E:.", "STICK (E:)"},
      {"E:x", nullptr},  // a folder in the current folder of drive E
      {"E", nullptr},
      {"F:\\", nullptr},
      {"E:\\Daten", nullptr},
      {"d:/tests/JÜRGEN/", "Jürgen (Testordner)"},
      {"D:\\Tests\\Jurgen", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<Drive> got = findStick(lister, c.root);
    if (!c.found) {
      EXPECT_FALSE(got.has_value()) << c.root;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.root;
    EXPECT_EQ(got->Name, c.found) << c.root;
  }
}

// Test folders through the system's own calls: sizes and the file system of the volume they
// are on, and a folder that comes and goes.
TEST(TestSticksOnWindows, PresentRealFoldersWithTheirVolumesFigures) {
  testkit::TempDir tmp;
  ASSERT_TRUE(makeDirs(tmp.file("Jürgen Groß")));
  const auto lister = newDriveLister({tmp.file("Jürgen Groß/"), tmp.file("spaeter")});
  std::vector<Drive> got = lister->listSticks();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Root, cleanWindowsPath(tmp.file("Jürgen Groß")));
  EXPECT_EQ(got[0].Root.find('/'), std::string::npos);
  EXPECT_EQ(got[0].Label, "Jürgen Groß");
  EXPECT_EQ(got[0].Name, "Jürgen Groß (Testordner)");
  EXPECT_GT(got[0].Size, 0);
  EXPECT_GT(got[0].Free, 0);
  EXPECT_LE(got[0].Free, got[0].Size);
  EXPECT_FALSE(got[0].FileSystem.empty());

  ASSERT_TRUE(makeDirs(tmp.file("spaeter")));
  got = lister->listSticks();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].Label, "spaeter");
}

// Whatever this machine has: only removable drives, named by their letter, never the drive
// of the Windows folder, in letter order.
TEST(SystemDrivesOnWindows, OffersOnlyRemovableDrivesButNotTheWindowsDrive) {
  wchar_t windows[MAX_PATH + 1] = {};
  ASSERT_GT(::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 2u);
  const std::string systemRoot = narrow(std::wstring_view(windows, 2)) + "\\";
  const std::vector<Drive> got = newDriveLister({})->listSticks();
  std::string previous;
  for (const Drive& d : got) {
    ASSERT_EQ(d.Root.size(), 3u) << d.Root;
    EXPECT_FALSE(sameStickRoot(d.Root, systemRoot)) << d.Root;
    EXPECT_EQ(::GetDriveTypeW(widen(d.Root).c_str()), static_cast<UINT>(DRIVE_REMOVABLE)) << d.Root;
    const std::string letter = d.Root.substr(0, 2);
    EXPECT_TRUE(d.Name == letter || d.Name == d.Label + " (" + letter + ")") << d.Name;
    EXPECT_LT(previous, d.Root);
    previous = d.Root;
  }
}

}  // namespace
}  // namespace pultwacht
