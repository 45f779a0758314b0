/*
 * Checks the choice between application and setup window against real folders below a temporary
 * home, then the list of files an install takes from a given program path. The choice is a table
 * whose rows vary the program path and the portable flag.
 */
#include "install/setup_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "install/test_user_folders.h"
#include "platform/gui_api.h"
#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

TEST(SetupChoice, TheApplicationRunsFromTheInstallFolderOrWhenPortable) {
  testkit::TempDir tmp;
  const InstallPlace place = installPlace(testkit::foldersBelow(tmp.file("home")));
  // The folder has to exist for the link row: via/share/Pultwacht/bin is the same folder only once
  // the file system resolves `via` to home/.local.
  ASSERT_TRUE(makeDirs(place.Dir));
  // The data folder reached through a link, as dotfile managers set it up.
  ASSERT_EQ(::symlink(tmp.file("home/.local").c_str(), tmp.file("via").c_str()), 0);
  const Expected<std::string> unknown = fail(ErrorKind::FileSystem, "kein /proc");

  const struct {
    const char* what;
    Expected<std::string> program;
    Portable portable;
    bool application;
  } cases[] = {
      {"installed program", place.Program, Portable::No, true},
      {"installed program, cleaned differently", place.Dir + "/./pultwacht", Portable::No, true},
      {"installed program through a link", tmp.file("via/share/Pultwacht/bin/pultwacht"), Portable::No, true},
      {"from the build", tmp.file("build/pultwacht"), Portable::No, false},
      {"from the build, --portable", tmp.file("build/pultwacht"), Portable::Yes, true},
      {"next to the install folder", tmp.file("home/.local/share/Pultwacht/pultwacht"), Portable::No, false},
      {"program file unknown", unknown, Portable::No, false},
      {"program file unknown, --portable", unknown, Portable::Yes, true},
  };
  // The row next to the install folder sits one level above bin, so a parent of `place.Dir` must
  // not count as the install folder.
  for (const auto& c : cases)
    EXPECT_EQ(runsAsApplication(c.program, place, c.portable), c.application) << c.what;
}

TEST(SetupChoice, TheInstallTakesTheProgramItsModuleAndEveryIcon) {
  Expected<InstallSource> source = runningInstallSource(std::string("/opt/build/pultwacht"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->Program, "/opt/build/pultwacht");
  EXPECT_EQ(source->Module, std::string("/opt/build/") + kGuiModuleName);
  std::vector<int> sizes;
  for (const IconFile& icon : source->Icons) {
    sizes.push_back(icon.Size);
    EXPECT_FALSE(icon.Png.empty()) << icon.Size;
  }
  // Comparing the whole vector pins the order and the number of icons as well as their sizes.
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  // The caller's error must come back with its message unchanged.
  Expected<InstallSource> none = runningInstallSource(fail(ErrorKind::FileSystem, "kein /proc"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message, "kein /proc");
}

}  // namespace
}  // namespace pultwacht
