/*
 * Checks folder lookups against the process environment and path comparison on plain text. The
 * lookup tests point HOME at a temporary folder and set or clear XDG variables through scoped
 * guards, which must be alive when the lookup runs because it takes no arguments. The comparison
 * cases need neither variables nor files.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include "testsupport/fake_vendor.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(DesktopDir, ReadsTheUserDirsFile) {
  struct Case {
    const char* file;  // nullptr: no user-dirs.dirs
    std::string want;  // relative to HOME when it does not start with '/'
  };
  // In the last case "$HOMEX/a" must not be read as HOME followed by "X/a", so the default Desktop
  // is expected.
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
    ScopedEnv h("HOME", home.path().c_str());
    // A value inherited from the test run would otherwise move the lookup away from the .config
    // folder written below.
    ScopedEnv x("XDG_CONFIG_HOME", nullptr);
    if (c.file) {
      ASSERT_TRUE(makeDirs(home.path() + "/.config"));
      ASSERT_TRUE(writeFileAtomic(home.path() + "/.config/user-dirs.dirs", c.file, 0644));
    }
    const std::string want = c.want[0] == '/' ? c.want : home.path() + "/" + c.want;
    EXPECT_EQ(desktopDir(), want) << (c.file ? c.file : "(none)");
  }
}

TEST(SamePath, ComparesExactlyAfterCleaning) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // "x/.." cancels out as text, so x need not exist; "b" against "bc" shows that a shared prefix
  // is not enough.
  const Case cases[] = {
      {"/home/a/.local/share", "/home/a//.local/share/", true},
      {"/home/a/x/../b", "/home/a/b", true},
      {"/home/a/./b", "/home/a/b", true},
      {"/home/A/b", "/home/a/b", false},  // Linux names are case-sensitive
      {"/home/a/b", "/home/a/bc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST(RuntimeDir, FallsBackToTheConfigFolder) {
  TempDir home;
  ScopedEnv h("HOME", home.path().c_str());
  ScopedEnv x("XDG_CONFIG_HOME", nullptr);
  {
    ScopedEnv r("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(runtimeDir(), "/run/user/1234");
  }
  // Leaving the block above is not enough: the test run may have its own XDG_RUNTIME_DIR, which
  // would hide the fallback.
  ScopedEnv r("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(runtimeDir(), home.path() + "/.config/Pultwacht");
}

}  // namespace
}  // namespace pultwacht
