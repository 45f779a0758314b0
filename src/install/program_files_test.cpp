/*
 * Runs the copying of program files and the handling of the command link against real files in
 * temporary folders. A copy is built under the ".new" name and renamed into place, while a file
 * already there moves to ".old"; with several files, a failure at a later one must undo the
 * earlier ones. The command link is made, repointed or removed only when it leads to the installed
 * program. Besides contents, the tests compare whole folder listings, so a leftover under a
 * working name also fails them.
 */
#include "install/program_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/test_children.h"
#include "install/test_user_folders.h"
#include "testsupport/fake_vendor.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using testkit::Child;
using testkit::readAll;
using testkit::writeAll;

using testkit::namesIn;

// Has to count a dangling link as present: the command link test expects true for a link to the
// missing "weg".
bool exists(const std::string& path) {
  return testkit::standsThere(path);
}

TEST(CopyFile, AFirstCopyLeavesOnlyTheExecutableFile) {
  testkit::TempDir tmp;
  writeAll(tmp.file("src/pultwacht"), "Programm 2");
  fs::create_directories(tmp.file("bin"));
  ASSERT_TRUE(copyFile(tmp.file("src/pultwacht"), tmp.file("bin/pultwacht")));
  EXPECT_EQ(readAll(tmp.file("bin/pultwacht")), "Programm 2");
  // The whole listing is compared: after a first copy neither ".new" nor an empty ".old" may lie
  // beside the program.
  EXPECT_EQ(namesIn(tmp.file("bin")), std::vector<std::string>{"pultwacht"});
  // The contents alone would not show a missing execute permission, without which the installed
  // program could not start.
  EXPECT_EQ(::access(tmp.file("bin/pultwacht").c_str(), X_OK), 0);
}

TEST(CopyFile, AnExistingFileMovesToOld) {
  testkit::TempDir tmp;
  writeAll(tmp.file("src/pultwacht"), "Programm 2");
  writeAll(tmp.file("bin/pultwacht"), "Programm 1");
  // Three generations: 2 arrives, 1 moves to ".old", and the 0 already there has to give way. Only
  // one earlier program is kept.
  writeAll(tmp.file("bin/pultwacht.old"), "Programm 0");
  ASSERT_TRUE(copyFile(tmp.file("src/pultwacht"), tmp.file("bin/pultwacht")));
  EXPECT_EQ(readAll(tmp.file("bin/pultwacht")), "Programm 2");
  EXPECT_EQ(readAll(tmp.file("bin/pultwacht.old")), "Programm 1");
  EXPECT_EQ(namesIn(tmp.file("bin")), (std::vector<std::string>{"pultwacht", "pultwacht.old"}));
}

// The installed program is running and is not ended: writing over it would fail (or break
// it); the rename lets it run on from the ".old" name.
TEST(CopyFile, ReplacesARunningProgramWhichKeepsRunning) {
  testkit::TempDir tmp;
  const std::string installed = tmp.file("bin/pultwacht");
  testkit::copyProgram("/bin/sleep", installed);
  Child running({installed, "600"});
  ASSERT_TRUE(running.started());
  // Confirms the starting point: only if the process runs from the installed path does the ".old"
  // path further down prove anything.
  ASSERT_EQ(testkit::exeOf(running.pid()), installed);

  writeAll(tmp.file("src/pultwacht"), "Programm 2");
  ASSERT_TRUE(copyFile(tmp.file("src/pultwacht"), installed));
  EXPECT_EQ(readAll(installed), "Programm 2");
  EXPECT_TRUE(running.running());
  // The process's path moved along with its file. Had the old program been copied to ".old" and
  // then overwritten, the process would still be shown at the installed name.
  EXPECT_EQ(testkit::exeOf(running.pid()), installed + ".old");
  running.kill();
}

// Each case puts something at the ".new" name before the copy. Opening it for writing would write
// through either kind of link, create the dangling link's target, or block on a fifo that nobody
// reads; so it has to be removed and a fresh file made.
TEST(CopyFile, WhatStandsAtTheNewNameIsNeverOpened) {
  testkit::TempDir tmp;
  const std::string victim = tmp.file("victim");
  writeAll(victim, "fremde Datei");
  writeAll(tmp.file("src/pultwacht"), "Programm 2");
  struct Case {
    std::string Name;
    // Returns void because the ASSERT_EQ in the fifo case needs that; when it fails it leaves only
    // this function, and the loop goes on.
    std::function<void(const std::string&)> Plant;
  };
  const std::vector<Case> cases = {
      {"link to a file", [&](const std::string& at) { fs::create_symlink(victim, at); }},
      {"dangling link", [&](const std::string& at) { fs::create_symlink(tmp.file("would-be-created"), at); }},
      {"hard link", [&](const std::string& at) { fs::create_hard_link(victim, at); }},
      {"fifo", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The distance from the start of the vector is the case's index, giving the folders "bin-0" to
    // "bin-3". This needs `c` to be a reference into the vector; with a copy the subtraction would
    // be meaningless.
    const std::string dest = tmp.file("bin-" + std::to_string(&c - cases.data()) + "/pultwacht");
    fs::create_directories(fs::path(dest).parent_path());
    c.Plant(dest + ".new");
    ASSERT_TRUE(copyFile(tmp.file("src/pultwacht"), dest));
    EXPECT_EQ(readAll(dest), "Programm 2");
    // Reading follows links, so the right contents do not yet show that a file of its own stands
    // here.
    EXPECT_FALSE(fs::is_symlink(dest));
    EXPECT_FALSE(exists(dest + ".new"));
  }
  // One check after the loop covers the symbolic and the hard link: either would have carried the
  // new bytes into this file.
  EXPECT_EQ(readAll(victim), "fremde Datei");
  EXPECT_FALSE(exists(tmp.file("would-be-created")));
}

TEST(CopyFile, AMissingSourceChangesNothingAndNamesIt) {
  testkit::TempDir tmp;
  writeAll(tmp.file("bin/pultwacht"), "Programm 1");
  Status copied = copyFile(tmp.file("src/fehlt"), tmp.file("bin/pultwacht"));
  ASSERT_FALSE(copied);
  // rfind with position 0 looks only at the start, so this means "begins with". What follows the
  // path and ": " is left open.
  EXPECT_EQ(copied.error().Message.rfind(tmp.file("src/fehlt") + ": ", 0), 0u) << copied.error().Message;
  EXPECT_EQ(readAll(tmp.file("bin/pultwacht")), "Programm 1");
  EXPECT_EQ(namesIn(tmp.file("bin")), std::vector<std::string>{"pultwacht"});
}

// Program and window module: after any failure both are the old ones.
class CopyFilesTest : public ::testing::Test {
 protected:
  // Old and new contents differ for both files, so a mix of program 2 with module 1 cannot pass
  // for either state.
  void SetUp() override {
    writeAll(tmp_.file("src/pultwacht"), "Programm 2");
    writeAll(tmp_.file("src/libpultwacht-gui.so"), "Modul 2");
    writeAll(program(), "Programm 1");
    writeAll(module(), "Modul 1");
  }
  std::string program() const { return tmp_.file("bin/pultwacht"); }
  std::string module() const { return tmp_.file("bin/libpultwacht-gui.so"); }
  // The order matters: the failure tests break the module, the second entry, so that the program
  // before it has something to undo.
  std::vector<FileCopy> both() const {
    return {{tmp_.file("src/pultwacht"), program()}, {tmp_.file("src/libpultwacht-gui.so"), module()}};
  }
  // `extra` names what the test itself planted in the folder. It is appended and then sorted into
  // the order of the listing: "libpultwacht-gui.so.new" ends up between the module and
  // "pultwacht".
  void expectOldOnly(const std::vector<std::string>& extra = {}) {
    EXPECT_EQ(readAll(program()), "Programm 1");
    EXPECT_EQ(readAll(module()), "Modul 1");
    std::vector<std::string> wanted = {"libpultwacht-gui.so", "pultwacht"};
    wanted.insert(wanted.end(), extra.begin(), extra.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(namesIn(tmp_.file("bin")), wanted);
  }
  testkit::TempDir tmp_;
};

TEST_F(CopyFilesTest, BothAreReplacedTogether) {
  ASSERT_TRUE(copyFiles(both()));
  EXPECT_EQ(readAll(program()), "Programm 2");
  EXPECT_EQ(readAll(module()), "Modul 2");
  EXPECT_EQ(readAll(program() + ".old"), "Programm 1");
  EXPECT_EQ(readAll(module() + ".old"), "Modul 1");
}

TEST_F(CopyFilesTest, WhenTheSecondNewFileCannotBeMadeNeitherChanges) {
  // A folder with content at the module's ".new" name: it can be neither removed nor opened.
  writeAll(module() + ".new/inhalt", "x");
  Status copied = copyFiles(both());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().Message.rfind(module() + ".new: ", 0), 0u) << copied.error().Message;
  // Only the planted folder may remain; a ".new" file of the program would show up here as an
  // additional name.
  expectOldOnly({"libpultwacht-gui.so.new"});
}

TEST_F(CopyFilesTest, WhenTheSecondSourceIsMissingNeitherChanges) {
  fs::remove(tmp_.file("src/libpultwacht-gui.so"));
  ASSERT_FALSE(copyFiles(both()));
  expectOldOnly();
}

TEST_F(CopyFilesTest, WhenTheSecondRenameFailsTheFirstIsPutBack) {
  // The module's ".old" name is a folder with content: the old module cannot go there, after
  // the program has already been swapped.
  writeAll(module() + ".old/inhalt", "x");
  Status copied = copyFiles(both());
  ASSERT_FALSE(copied);
  // The message names the module itself, not its ".new" file as in the test above: the failure
  // lies in the swap, not in preparing the new file.
  EXPECT_EQ(copied.error().Message.rfind(module() + ": ", 0), 0u) << copied.error().Message;
  // No "pultwacht.old" in the list: the program was moved back from that name, not copied.
  expectOldOnly({"libpultwacht-gui.so.old"});
}

// Without old files there is nothing to put back, so undoing must mean that no new program stays:
// a program without its module would be half an installation.
TEST_F(CopyFilesTest, AFirstInstallThatFailsLeavesNoProgramBehind) {
  fs::remove(program());
  fs::remove(module());
  writeAll(module() + ".new/inhalt", "x");
  ASSERT_FALSE(copyFiles(both()));
  EXPECT_EQ(namesIn(tmp_.file("bin")), std::vector<std::string>{"libpultwacht-gui.so.new"});
}

// Only a link to our installed program is ours; someone else's file, folder or link stays
// where it is, as it is, through install and uninstall.
TEST(CommandLink, IsMadeOrRepointedButNeverReplacesSomeoneElses) {
  testkit::TempDir tmp;
  const std::string target = tmp.file("data/Pultwacht/bin/pultwacht");
  writeAll(target, "Programm");
  struct Case {
    std::string Name;
    std::function<void(const std::string&)> Before;  // what stands at the link's name
    // Whether placing must succeed and removing must then take the link away again; otherwise both
    // must refuse.
    bool Ours;
  };
  const std::vector<Case> cases = {
      {"nothing, not even the folder", [](const std::string&) {}, true},
      {"our link", [&](const std::string& at) { fs::create_symlink(target, at); }, true},
      // Written another way, it still leads to the very file: ours, and written plainly.
      {"our link, relative",
       [&](const std::string& at) { fs::create_symlink("../../data/Pultwacht/bin/pultwacht", at); }, true},
      {"someone else's link", [&](const std::string& at) { fs::create_symlink("/usr/bin/true", at); }, false},
      {"a dangling link", [&](const std::string& at) { fs::create_symlink(tmp.file("weg"), at); }, false},
      {"a file of the user", [](const std::string& at) { writeAll(at, "#!/bin/sh\necho eigenes\n"); }, false},
      {"a folder", [](const std::string& at) { fs::create_directories(at); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string home = "home" + std::to_string(++n);
    const std::string folder = tmp.file(home + "/.local/bin");
    const std::string link = folder + "/pultwacht";
    // The first case goes without the folder, so placeCommandLink has to create it. That case must
    // therefore stay first in the list.
    if (n > 1) fs::create_directories(folder);
    // Makes the relative link resolve: from "home3/.local/bin", "../../data" is "home3/data", and
    // this helper link leads on to the real "data" folder.
    if (c.Name == "our link, relative") fs::create_symlink("../data", tmp.file(home + "/data"));
    c.Before(link);
    // symlink_status does not follow links, so a link is recorded by its own text, marked with "->
    // ", and not by the contents of the file it leads to. Nothing and a folder both give an empty
    // text.
    const auto status = fs::symlink_status(link);
    const std::string before = fs::is_regular_file(status) ? readAll(link)
                               : fs::is_symlink(status)    ? "-> " + fs::read_symlink(link).string()
                                                           : "";
    Status placed = placeCommandLink(link, target);
    EXPECT_EQ(static_cast<bool>(placed), c.Ours);
    if (c.Ours) {
      ASSERT_TRUE(fs::is_symlink(link));
      // The text of the link is compared, not where it leads: the relative link must have been
      // rewritten to the full path.
      EXPECT_EQ(fs::read_symlink(link).string(), target);
      EXPECT_TRUE(removeCommandLink(link, target));
      EXPECT_FALSE(exists(link));
    } else {
      EXPECT_EQ(placed.error().Code, EEXIST);
      EXPECT_FALSE(removeCommandLink(link, target));
      EXPECT_TRUE(exists(link));
      if (fs::is_symlink(fs::symlink_status(link))) {
        EXPECT_EQ("-> " + fs::read_symlink(link).string(), before);
      } else if (!before.empty()) {
        EXPECT_EQ(readAll(link), before);
      }
    }
    // Counts leftovers too: our link is gone and the folder empty, or the one foreign entry stands
    // alone.
    EXPECT_EQ(namesIn(folder).size(), c.Ours ? 0u : 1u);
  }
}

// A link at the program's place is not our program: a command link that leads to the same
// file through it is not ours either.
TEST(CommandLink, OnlyOurOwnLinkIsRemoved) {
  testkit::TempDir tmp;
  const std::string link = tmp.file("bin/pultwacht");
  fs::create_directories(tmp.file("bin"));
  fs::create_symlink("/usr/bin/true", link);
  // The link leads elsewhere, and the program named here does not even exist; neither may be taken
  // as leave to remove it.
  EXPECT_FALSE(removeCommandLink(link, tmp.file("data/pultwacht")));
  EXPECT_TRUE(fs::is_symlink(link));

  const std::string program = tmp.file("data2/pultwacht");
  fs::create_directories(tmp.file("data2"));
  fs::create_symlink("/usr/bin/true", program);
  fs::create_symlink("/usr/bin/true", tmp.file("bin/anderes"));
  EXPECT_FALSE(removeCommandLink(tmp.file("bin/anderes"), program));
  EXPECT_TRUE(fs::is_symlink(tmp.file("bin/anderes")));
}

}  // namespace
}  // namespace pultwacht
