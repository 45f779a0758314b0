#include "platform/folders.h"

#include <gtest/gtest.h>

#include <map>

#include "testsupport/fake_vendor.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

// A lookup over a fixed table, as the process environment would answer.
EnvLookup vars(std::map<std::string, std::string> table) {
  return [table = std::move(table)](std::string_view name) -> std::optional<std::string> {
    auto it = table.find(std::string(name));
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DesktopDir, ReadsTheUserDirsFile) {
  struct Case {
    const char* file;  // nullptr: no user-dirs.dirs
    std::string want;  // relative to HOME when it does not start with '/'
  };
  const Case cases[] = {
      {nullptr, "Desktop"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch"},
      {"# comment\nXDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
      // Malformed or relative values are not trusted.
      {"XDG_DESKTOP_DIR=Schreibtisch\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOMEX/a\"\n", "Desktop"},
  };
  for (const Case& c : cases) {
    TempDir home;
    if (c.file) {
      ASSERT_TRUE(makeDirs(home.path() + "/.config"));
      ASSERT_TRUE(writeFileAtomic(home.path() + "/.config/user-dirs.dirs", c.file, Access::Readable));
    }
    const std::string want = c.want[0] == '/' ? c.want : home.path() + "/" + c.want;
    EXPECT_EQ(foldersFrom(vars({{"HOME", home.path()}})).Desktop, want) << (c.file ? c.file : "(none)");
  }
}

TEST(SamePath, ComparesExactlyAfterCleaning) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/home/a/.local/share", "/home/a//.local/share/", true},
      {"/home/a/x/../b", "/home/a/b", true},
      {"/home/a/./b", "/home/a/b", true},
      {"/home/A/b", "/home/a/b", false},  // Linux names are case-sensitive
      {"/home/a/b", "/home/a/bc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(Folders, FollowTheVariablesAndIgnoreRelativeOnes) {
  TempDir home;
  const Folders f = foldersFrom(vars({{"HOME", home.path()},
                                      {"XDG_CONFIG_HOME", "relativ/cfg"},
                                      {"XDG_DATA_HOME", "/srv/data"},
                                      {"XDG_RUNTIME_DIR", "/run/user/1234"}}));
  EXPECT_EQ(f.Config, home.path() + "/.config");
  EXPECT_EQ(f.Data, "/srv/data");
  EXPECT_EQ(f.Runtime, "/run/user/1234");
  EXPECT_EQ(f.Documents, home.path() + "/Documents");
  EXPECT_EQ(f.webviewDataDir(), "/srv/data/Pultwacht/WebView");

  const Folders fallback = foldersFrom(vars({{"HOME", home.path()}}));
  EXPECT_EQ(fallback.Runtime, home.path() + "/.config/Pultwacht");
  EXPECT_EQ(fallback.Data, home.path() + "/.local/share");
}

// Without an absolute home no folder of ours is ever a relative path: what would lie below
// the home is unknown (empty), and only absolute XDG values count.
TEST(Folders, WithoutAnAbsoluteHomeNothingIsRelative) {
  TempDir cwd;
  for (const char* home : {static_cast<const char*>(nullptr), "", "home/anna", "~"}) {
    SCOPED_TRACE(home ? home : "(unset)");
    std::map<std::string, std::string> table = {{"XDG_DATA_HOME", "/srv/data"},
                                                {"XDG_CONFIG_HOME", cwd.path() + "/cfg"}};
    if (home) table["HOME"] = home;
    // A user-dirs.dirs that names $HOME must not put the desktop at the file system's root.
    ASSERT_TRUE(makeDirs(cwd.path() + "/cfg"));
    ASSERT_TRUE(writeFileAtomic(cwd.path() + "/cfg/user-dirs.dirs",
                                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOCUMENTS_DIR=\"/srv/doku\"\n",
                                Access::Readable));
    const Folders f = foldersFrom(vars(table));
    EXPECT_EQ(f.Home, "");
    EXPECT_EQ(f.Data, "/srv/data");
    EXPECT_EQ(f.Config, cwd.path() + "/cfg");
    EXPECT_EQ(f.Desktop, "");
    EXPECT_EQ(f.Documents, "/srv/doku");
    EXPECT_EQ(f.Runtime, cwd.path() + "/cfg/Pultwacht");
  }

  const Folders none = foldersFrom(vars({{"XDG_CONFIG_HOME", "rel"}, {"XDG_RUNTIME_DIR", "run"}}));
  for (const std::string* folder :
       {&none.Home, &none.Config, &none.Data, &none.Desktop, &none.Documents, &none.Runtime}) {
    EXPECT_EQ(*folder, "");
  }
  EXPECT_EQ(none.webviewDataDir(), "");
}

}  // namespace
}  // namespace pultwacht
