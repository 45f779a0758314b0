/*
 * Runs the real install and uninstall on a temporary home and compares what then lies on disk with
 * what should. The fixture derives all paths from that home and supplies a small source to
 * install; the tests then read the result back as raw bytes, folder listings, whole-tree snapshots
 * or parsed entry files. An uninstall finishes part of its work in a separate shell after it has
 * returned, so a test has to wait for that shell before it judges the program folder or clears the
 * home for another round.
 */
#include "install/install.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/test_children.h"
#include "install/test_desktop_files.h"
#include "install/test_user_folders.h"
#include "platform/folders.h"
#include "testsupport/fake_vendor.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::Child;
using testkit::readAll;
using testkit::waitUntil;
using testkit::writeAll;

using testkit::namesIn;

bool exists(const std::string& path) {
  return testkit::standsThere(path);
}

// Every file, link and folder below `root` with its content (a link's text), to compare a
// tree before and after.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  // A missing root and an empty folder both give an empty map and so compare as equal.
  if (!exists(root)) return out;
  // The iterator does not descend into linked folders, so what lies behind a link is not part of
  // the snapshot.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Links are asked for first because is_regular_file follows them: a link to a file would
    // otherwise be recorded with that file's content, and swapping the link for a copy would go
    // unnoticed.
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = readAll(it->path().string());
    else
      out[rel] = "<folder>";
  }
  return out;
}

// The Exec of a group of an entry file, split as a desktop splits it.
std::vector<std::string> execOf(const std::string& file, const std::string& group = "Desktop Entry") {
  // A file that does not parse or lacks the group gives an empty list, as does an Exec that
  // parseExec rejects. The caller's comparison with the expected words then fails with a readable
  // difference.
  auto groups = testkit::parseEntryFile(readAll(file));
  if (!groups || !groups->count(group)) return {};
  return testkit::parseExec((*groups)[group]["Exec"]).value_or(std::vector<std::string>{});
}

// Nine bytes here and ten in the next one, with different endings, so an icon written for the
// wrong size shows when it is read back.
const unsigned char kIcon48[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 48};
const unsigned char kIcon256[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 0};

// A user below a fresh temporary home, with a program to install and the data the user
// keeps: downloads, Stapelo's settings and groups.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    // The blanks in the home's name end up in the paths below it, so an entry file or a shell
    // command that forgets to quote a path breaks these tests.
    dirs_ = testkit::foldersBelow(tmp_.file("home mit Leerzeichen"));
    dirs_.Runtime = tmp_.file("run");
    // Worked out once from dirs_. The paths stay valid when a test deletes the home and starts
    // again, but a test that changes dirs_ has to call installPlace anew.
    place_ = installPlace(dirs_);
    source_.Program = tmp_.file("build/pultwacht");
    source_.Module = tmp_.file("build/libpultwacht-gui.so");
    source_.Icons = {{48, kIcon48}, {256, kIcon256}};
    writeAll(source_.Program, "Programm 2");
    writeAll(source_.Module, "Modul 2");
  }

  // Call this before userData: for folders that do not exist both snapshots would be empty, and
  // comparing them would prove nothing.
  void makeUserData() {
    writeAll(downloads() + "/grandMA3_stick_v2.1.zip", "PK archive 2.1");
    writeAll(downloads() + "/grandMA3_onPC_v2.1.exe", "onPC");
    writeAll(downloads() + "/Release_Notes.pdf", "%PDF");
    writeAll(dirs_.Documents + "/Stapelo/Wachtfirmware/grandMA3_stick_v2.1.zip", "PK archive 2.1");
    writeAll(dirs_.Documents + "/Stapelo/Wachtfirmware/index.json", "{\"files\":[]}");
    writeAll(dirs_.Documents + "/Stapelo/Vielfalto/vielfalto.json", "{\"group\":\"Vielfalto\"}");
    writeAll(dirs_.Config + "/Stapelo/settings.json", "{\"groups\":\"~/Dokumente/Stapelo\"}");
  }
  std::string downloads() const { return dirs_.Home + "/Downloads/grandMA3"; }
  // Everything of the user's that an uninstall must leave as it is.
  std::map<std::string, std::string> userData() const {
    std::map<std::string, std::string> all;
    // Of the configuration folder only Stapelo's part counts as the user's, since our own settings
    // lie beside it and are meant to go.
    for (const std::string& root : {downloads(), dirs_.Documents, dirs_.Config + "/Stapelo"})
      for (auto& [k, v] : snapshot(root)) all[root + "/" + k] = v;
    return all;
  }

  // Waits until the removal that the uninstall started has run and its shell is gone.
  void awaitDelayedRemoval() {
    // Fits only where both folders are meant to vanish. A test in which downloads keep one of them
    // alive waits for the shell alone, as the second line here does.
    EXPECT_TRUE(waitUntil([&] { return !exists(place_.Dir) && !exists(place_.WebViewData); }));
    // The shell is found by the temporary folder's path in its command line. Going on while it
    // still runs would let a late removal hit the files of a test's next round.
    EXPECT_TRUE(waitUntil([&] { return testkit::commandLinesMentioning(tmp_.path()).empty(); }));
  }

  // The other fields hold paths below this folder.
  testkit::TempDir tmp_;
  Folders dirs_;
  InstallPlace place_;
  InstallSource source_;
};

TEST_F(InstallTest, AFirstInstallPutsEverythingInPlace) {
  // The default options ask for both the desktop entry and the autostart, which the checks below
  // rely on.
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));

  // The exact list also shows that copying left no temporary names behind.
  EXPECT_EQ(namesIn(place_.Dir),
            (std::vector<std::string>{"libpultwacht-gui.so", "pultwacht", "version.txt"}));
  // The raw content is compared because installedVersion trims blanks and line ends, so it would
  // hide a line end added to the file.
  EXPECT_EQ(readAll(place_.VersionFile), std::string(kVersionText));
  EXPECT_EQ(readAll(place_.VersionFile).size(), std::string(kVersionText).size());
  EXPECT_EQ(readAll(place_.Program), "Programm 2");
  EXPECT_EQ(readAll(place_.Module), "Modul 2");
  EXPECT_EQ(installedVersion(place_), kVersionText);

  // The program's path contains blanks and has to come back as one word, so this checks the
  // quoting of Exec as well.
  EXPECT_EQ(execOf(place_.MenuEntry), std::vector<std::string>{place_.Program});
  EXPECT_EQ(execOf(place_.MenuEntry, "Desktop Action uninstall"),
            (std::vector<std::string>{place_.Program, "--uninstall"}));
  EXPECT_EQ(execOf(place_.DesktopEntry), std::vector<std::string>{place_.Program});
  EXPECT_EQ(execOf(place_.AutostartEntry), (std::vector<std::string>{place_.Program, "--autostart"}));
  EXPECT_TRUE(desktopEnabled(place_));
  EXPECT_TRUE(autostartEnabled(place_));

  ASSERT_TRUE(fs::is_symlink(place_.CommandLink));
  EXPECT_EQ(fs::read_symlink(place_.CommandLink).string(), place_.Program);
  EXPECT_EQ(readAll(iconPath(place_, 48)),
            std::string(reinterpret_cast<const char*>(kIcon48), sizeof kIcon48));
  EXPECT_EQ(readAll(iconPath(place_, 256)),
            std::string(reinterpret_cast<const char*>(kIcon256), sizeof kIcon256));
  // The checks above find the icons through iconPath itself; this literal path is what pins the
  // folder layout.
  EXPECT_EQ(iconPath(place_, 48), place_.IconsDir + "/48x48/apps/pultwacht.png");

  // Installing creates no settings; the program does that when it runs.
  EXPECT_FALSE(exists(place_.SettingsDir));
}

TEST_F(InstallTest, AnUpdateEndsTheRunningInstalledProgramAndReplacesIt) {
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));
  // The running program has to be a real executable at the installed path. The copy elsewhere has
  // the same file name and content, so only the path can tell the two apart.
  testkit::copyProgram("/bin/sleep", place_.Program);
  Child running({place_.Program, "600"});
  ASSERT_TRUE(running.started());
  // A copy of the same program elsewhere is someone else's business.
  const std::string elsewhere = tmp_.file("elsewhere/pultwacht");
  testkit::copyProgram("/bin/sleep", elsewhere);
  Child other({elsewhere, "600"});

  writeAll(source_.Program, "Programm 3");
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));
  // SIGTERM as the cause shows that the program was asked to end and not killed outright. If the
  // update had left it running, this wait would block until the 600 seconds are over.
  const int status = running.wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(other.running());
  EXPECT_EQ(readAll(place_.Program), "Programm 3");
  EXPECT_EQ(namesIn(place_.Dir),
            (std::vector<std::string>{"libpultwacht-gui.so", "pultwacht", "version.txt"}));
  other.kill();
}

TEST_F(InstallTest, AnUpdateNeverTouchesTheSettings) {
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));
  // Written after the first install, because installing creates no settings of its own.
  writeAll(place_.SettingsFile, "{\"download_dir\": \"/srv/ma\", \"stapelo\": true}");
  writeAll(place_.SettingsDir + "/einstellungen.json.defekt", "kaputt");
  const auto before = snapshot(place_.SettingsDir);
  // Both boxes differ from the first install, so this also shows that the choice is not written
  // into the settings.
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{false, false}));
  EXPECT_EQ(snapshot(place_.SettingsDir), before);
}

TEST_F(InstallTest, AnUpdateWithTheBoxesUntickedRemovesTheEntries) {
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{true, true}));
  ASSERT_TRUE(exists(place_.DesktopEntry) && exists(place_.AutostartEntry));
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{false, false}));
  EXPECT_FALSE(exists(place_.DesktopEntry));
  EXPECT_FALSE(exists(place_.AutostartEntry));
  EXPECT_TRUE(exists(place_.MenuEntry));  // the menu entry is always made
  // The first option is the desktop entry, the second the autostart. Setting just one of them
  // shows that they are handled independently.
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{false, true}));
  EXPECT_FALSE(exists(place_.DesktopEntry));
  EXPECT_TRUE(autostartEnabled(place_));
}

// Pins the order of the steps: program and version file, menu entry, desktop entry, then
// autostart.
TEST_F(InstallTest, AFailingDesktopEntryStopsBeforeTheAutostart) {
  struct Case {
    bool AutostartBefore;
    bool AutostartWanted;
  };
  // The first case would have to create the autostart entry, the second to remove it, so both
  // directions are shown not to happen after the failure.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.AutostartBefore);
    fs::remove_all(dirs_.Home);
    if (c.AutostartBefore) writeAll(place_.AutostartEntry, "[Desktop Entry]\nExec=/alt\n");
    // A file in the folder's place makes the step fail for root too, whom mere permissions would
    // not stop.
    writeAll(dirs_.Desktop, "der Schreibtisch ist eine Datei");

    Status installed = doInstall(place_, source_, InstallOptions{true, c.AutostartWanted});
    ASSERT_FALSE(installed);
    // rfind with position 0 can match only at the very start, so this is a starts-with test that
    // leaves the rest of the message open.
    EXPECT_EQ(installed.error().Message.rfind("Verknüpfung konnte nicht angelegt werden: ", 0), 0u)
        << installed.error().Message;
    // What came before stays done, what comes after is not done.
    EXPECT_EQ(readAll(place_.Program), "Programm 2");
    EXPECT_EQ(readAll(place_.VersionFile), kVersionText);
    EXPECT_EQ(execOf(place_.MenuEntry), std::vector<std::string>{place_.Program});
    EXPECT_EQ(exists(place_.AutostartEntry), c.AutostartBefore);
    if (c.AutostartBefore) {
      // The old Exec still standing there shows that the entry was neither removed nor rewritten.
      EXPECT_EQ(readAll(place_.AutostartEntry), "[Desktop Entry]\nExec=/alt\n");
    }
  }
}

TEST_F(InstallTest, AnAutostartFolderThatIsAFileFailsWithItsOwnSentence) {
  const std::string folder = fs::path(place_.AutostartEntry).parent_path().string();
  writeAll(folder, "keine Liste");
  Status installed = doInstall(place_, source_, InstallOptions{});
  ASSERT_FALSE(installed);
  // The message names the folder that could not be used, not the entry file below it.
  EXPECT_EQ(
      installed.error().Message.rfind("Autostart konnte nicht eingerichtet werden: " + folder + ": ", 0), 0u)
      << installed.error().Message;
  // Both entries are made before the autostart, so they stay although the install as a whole
  // fails.
  EXPECT_TRUE(exists(place_.MenuEntry));
  EXPECT_TRUE(exists(place_.DesktopEntry));
  EXPECT_EQ(readAll(folder), "keine Liste");
}

TEST_F(InstallTest, WhenTheProgramCannotBePutInPlaceNothingElseHappens) {
  // The install folder cannot be made: its parent is a file.
  writeAll(place_.WebViewData, "eine Datei");
  Status installed = doInstall(place_, source_, InstallOptions{});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().Message.rfind("Installationsordner kann nicht angelegt werden: ", 0), 0u)
      << installed.error().Message;
  EXPECT_FALSE(exists(place_.MenuEntry));
  // Clears the obstacle, so that the second half has a working installation to update.
  fs::remove(place_.WebViewData);

  // An update whose window module is missing: the installed pair stays as it was.
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{false, false}));
  writeAll(source_.Program, "Programm 3");
  fs::remove(source_.Module);
  installed = doInstall(place_, source_, InstallOptions{true, true});
  ASSERT_FALSE(installed);
  EXPECT_EQ(
      installed.error().Message.rfind("Programm kann nicht kopiert werden: " + source_.Module + ": ", 0), 0u)
      << installed.error().Message;
  // Had the program been put in place before the missing module was noticed, this would read
  // "Programm 3" beside the old "Modul 2", a pair that does not belong together.
  EXPECT_EQ(readAll(place_.Program), "Programm 2");
  EXPECT_EQ(readAll(place_.Module), "Modul 2");
  EXPECT_EQ(namesIn(place_.Dir),
            (std::vector<std::string>{"libpultwacht-gui.so", "pultwacht", "version.txt"}));
  // The successful install had both boxes unticked, so an entry found here could only come from
  // the failed update.
  EXPECT_FALSE(exists(place_.DesktopEntry));
  EXPECT_FALSE(exists(place_.AutostartEntry));

  // Without a program to install there is nothing to begin with.
  InstallSource none = source_;
  none.Program.clear();
  EXPECT_FALSE(doInstall(place_, none, InstallOptions{}));
}

// Someone else's command at our command's place stays through install and uninstall: their
// file, their link, a link to a program elsewhere that no longer exists.
TEST_F(InstallTest, ACommandOfTheSameNameThatIsNotOursStays) {
  struct Case {
    std::string Name;
    std::function<void()> Make;
  };
  const std::string theirs = tmp_.file("fremd/bin/pultwacht");
  // Each Make is stored as a function because it has to run inside the loop, after the home has
  // been cleared and the command's folder made again.
  const std::vector<Case> cases = {
      {"a file", [&] { writeAll(place_.CommandLink, "#!/bin/sh\necho mein eigenes pultwacht\n"); }},
      {"a link to another program", [&] { fs::create_symlink(theirs, place_.CommandLink); }},
      {"a dangling link", [&] { fs::create_symlink(tmp_.file("weg/pultwacht"), place_.CommandLink); }},
  };
  // Lies outside the home, so clearing the home between cases leaves it alone and one write serves
  // them all.
  writeAll(theirs, "#!/bin/sh\necho ein anderes pultwacht\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(dirs_.Home);
    fs::create_directories(fs::path(place_.CommandLink).parent_path());
    c.Make();
    // snapshot keeps a link's text, so a link turned towards our program or replaced by a file
    // would make a difference here.
    const auto before = snapshot(dirs_.Home + "/.local/bin");
    ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));
    EXPECT_EQ(snapshot(dirs_.Home + "/.local/bin"), before);
    ASSERT_TRUE(doUninstall(place_, 0s));
    awaitDelayedRemoval();
    EXPECT_EQ(snapshot(dirs_.Home + "/.local/bin"), before);
  }
  // Writing through their link would have left the link itself unchanged, so the file it leads to
  // is checked too.
  EXPECT_EQ(readAll(theirs), "#!/bin/sh\necho ein anderes pultwacht\n");
}

// An entry of the same name that starts another program is someone else's: the uninstall
// leaves it, while ours go.
TEST_F(InstallTest, SomeoneElsesEntriesOfTheSameNameStay) {
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{true, true}));
  const std::string foreign = "[Desktop Entry]\nType=Application\nName=Pultwacht\nExec=/opt/pultwacht/run\n";
  // Replaces our own entry after the install. The name stays the same and Exec leads elsewhere, so
  // ownership has to be judged by the program that is started.
  writeAll(place_.DesktopEntry, foreign);
  ASSERT_TRUE(doUninstall(place_, 0s));
  awaitDelayedRemoval();
  EXPECT_EQ(readAll(place_.DesktopEntry), foreign);
  EXPECT_FALSE(exists(place_.MenuEntry));
  EXPECT_FALSE(exists(place_.AutostartEntry));
}

TEST_F(InstallTest, TheInstalledVersionTellsTheThreeStates) {
  struct Case {
    bool Program;
    const char* VersionFile;  // nullptr: none
    std::string Wanted;
  };
  // A version file decides whenever there is one: its trimmed text is the answer, even if that is
  // empty or the program is missing. " \t0.95 Beta\r\n" gives "0.95 Beta", with the inner blank
  // kept. Without the file, a program alone gives "?" and nothing at all gives empty text.
  const std::vector<Case> cases = {
      {false, nullptr, ""},
      {true, nullptr, "?"},
      {true, "0.96 Beta", "0.96 Beta"},
      {true, " \t0.95 Beta\r\n", "0.95 Beta"},
      {true, " \n\t ", ""},
      {false, "0.96 Beta", "0.96 Beta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Wanted);
    // The program and the version file both lie in this folder, so removing it resets the state
    // between cases.
    fs::remove_all(place_.Dir);
    if (c.Program) writeAll(place_.Program, "Programm");
    if (c.VersionFile) writeAll(place_.VersionFile, c.VersionFile);
    EXPECT_EQ(installedVersion(place_), c.Wanted);
  }
}

TEST_F(InstallTest, UninstallingWhenNothingIsInstalledIsSilentAndHarmless) {
  makeUserData();
  const auto before = userData();
  // The whole home is compared besides the user's data, so anything the uninstall newly created
  // there would show as well.
  const auto home = snapshot(dirs_.Home);
  ASSERT_TRUE(doUninstall(place_, 0s));
  // With nothing installed the folders are already absent; what remains is to wait for a shell
  // that may have been started.
  awaitDelayedRemoval();
  EXPECT_EQ(userData(), before);
  EXPECT_EQ(snapshot(dirs_.Home), home);
}

TEST_F(InstallTest, UninstallingRemovesWhatTheInstallCreatedAndKeepsTheUsersData) {
  makeUserData();
  ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));
  // What the program makes while it runs.
  writeAll(place_.SettingsFile, "{\"download_dir\": \"" + downloads() + "\"}");
  writeAll(place_.SettingsDir + "/einstellungen.json.lock", "");
  writeAll(place_.WebViewData + "/" + kWebViewFolder + "/localstorage/file", "x");
  writeAll(place_.WebViewData + "/" + kWebViewFolder + "-Setup/cache/file", "x");
  writeAll(place_.Program + ".old", "an older program still running");
  // Another program's icon and command beside ours.
  writeAll(place_.IconsDir + "/48x48/apps/anderes.png", "fremd");
  writeAll(dirs_.Home + "/.local/bin/anderes", "fremd");
  // Taken after the install and all the additions, so the later comparison covers the uninstall
  // alone.
  const auto before = userData();

  ASSERT_TRUE(doUninstall(place_, 0s));
  // These have to be gone as soon as doUninstall returns, so they are checked before any waiting.
  // The program folder and the web view's data may take until the shell has run.
  for (const std::string& gone :
       {place_.AutostartEntry, place_.DesktopEntry, place_.MenuEntry, place_.CommandLink,
        iconPath(place_, 48), iconPath(place_, 256), place_.SettingsDir}) {
    EXPECT_FALSE(exists(gone)) << gone;
  }
  awaitDelayedRemoval();
  EXPECT_FALSE(exists(place_.Dir));
  EXPECT_FALSE(exists(place_.WebViewData));
  EXPECT_EQ(installedVersion(place_), "");
  EXPECT_EQ(userData(), before);
  // The icon and command folders are shared with other programs, so only our own files in them may
  // go, not the folders.
  EXPECT_EQ(readAll(place_.IconsDir + "/48x48/apps/anderes.png"), "fremd");
  EXPECT_EQ(readAll(dirs_.Home + "/.local/bin/anderes"), "fremd");
}

TEST_F(InstallTest, ADownloadFolderKeptInsideOurFoldersStays) {
  // The three places are cleared in different ways: the settings by the uninstall itself, the
  // other two by the shell that runs after it.
  const std::vector<std::string> places = {place_.SettingsDir + "/Downloads",
                                           place_.WebViewData + "/Downloads", place_.Dir + "/Downloads"};
  for (const std::string& folder : places) {
    SCOPED_TRACE(folder);
    fs::remove_all(dirs_.Home);
    ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));
    writeAll(folder + "/grandMA3_stick_v2.1.zip", "PK archive 2.1");
    writeAll(place_.SettingsFile, "{\"download_dir\": \"" + folder + "\"}");
    const auto before = snapshot(folder);

    ASSERT_TRUE(doUninstall(place_, 0s));
    // awaitDelayedRemoval would time out where the downloads keep one of its folders alive, so
    // only the end of the shell is awaited.
    EXPECT_TRUE(waitUntil([&] { return testkit::commandLinesMentioning(tmp_.path()).empty(); }));
    EXPECT_EQ(snapshot(folder), before);
    // The settings file goes even in the first case, where its folder has to stay for the
    // downloads.
    EXPECT_FALSE(exists(place_.SettingsFile));
    EXPECT_FALSE(exists(place_.MenuEntry));
  }
}

// Whatever links lie on the way, the uninstall removes only what the install made: the
// download folder beside or inside our folders, reached through a link or holding one,
// keeps every archive.
TEST_F(InstallTest, DownloadsReachedThroughLinksStay) {
  struct Case {
    std::string Name;
    std::string Real;   // where the archives really lie, below the temporary folder
    std::string Named;  // the download folder as the settings name it, below the temporary folder
    std::string Link;   // a link made at Named pointing at Real ("" when Named is Real)
  };
  const std::string share = "daten/share";  // ~/.local/share is a link to it
  const std::vector<Case> cases = {
      {"beside our folder, as a folder picker names it", share + "/Pultwacht/Downloads",
       share + "/Pultwacht/Downloads", ""},
      {"beside our folder, through the linked share", share + "/Pultwacht/Downloads",
       "home mit Leerzeichen/.local/share/Pultwacht/Downloads", ""},
      {"~/dl linking to our data folder", share + "/Pultwacht", "home mit Leerzeichen/dl",
       share + "/Pultwacht"},
      {"~/dl linking beside the program", share + "/Pultwacht/bin", "home mit Leerzeichen/dl",
       share + "/Pultwacht/bin"},
      {"~/dl linking into the web view's data", share + "/Pultwacht/WebView/Downloads",
       "home mit Leerzeichen/dl", share + "/Pultwacht/WebView/Downloads"},
      {"~/dl linking into the settings folder", "home mit Leerzeichen/.config/Pultwacht/Downloads",
       "home mit Leerzeichen/dl", "home mit Leerzeichen/.config/Pultwacht/Downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(dirs_.Home);
    // Clearing the home removes just the link to this tree and not what it leads to, so the tree
    // needs its own clearing.
    fs::remove_all(tmp_.file("daten"));
    fs::create_directories(tmp_.file(share));
    fs::create_directories(dirs_.Home + "/.local");
    // create_symlink makes no parent folders and fails if the name is taken. That is why .local is
    // made beforehand, while share below it must not exist yet.
    fs::create_symlink(tmp_.file(share), dirs_.Data);
    ASSERT_TRUE(doInstall(place_, source_, InstallOptions{}));
    // What the program makes while it runs.
    writeAll(place_.WebViewData + "/WebView/localstorage/file", "x");
    writeAll(place_.Program + ".old", "an older program still running");
    // In the third case, for example, the archives lie in daten/share/Pultwacht right beside bin,
    // while the settings name ~/dl, a link to that folder.
    const std::string real = tmp_.file(c.Real);
    writeAll(real + "/grandMA3_stick_v2.1.zip", "PK archive 2.1");
    writeAll(real + "/grandMA3_onPC_v2.1.exe", "onPC");
    if (!c.Link.empty()) fs::create_symlink(tmp_.file(c.Link), tmp_.file(c.Named));
    writeAll(place_.SettingsFile, "{\"download_dir\": \"" + tmp_.file(c.Named) + "\"}");

    ASSERT_TRUE(doUninstall(place_, 0s));
    EXPECT_TRUE(waitUntil([&] { return testkit::commandLinesMentioning(tmp_.path()).empty(); }));
    EXPECT_EQ(readAll(real + "/grandMA3_stick_v2.1.zip"), "PK archive 2.1");
    EXPECT_EQ(readAll(real + "/grandMA3_onPC_v2.1.exe"), "onPC");
    // Read by the path the settings name, so the link has to survive as well as the archives
    // behind it.
    EXPECT_EQ(readAll(tmp_.file(c.Named) + "/grandMA3_stick_v2.1.zip"), "PK archive 2.1");
    // Checked file by file, because the folders around them may have to stay for the downloads.
    for (const std::string& gone :
         {place_.Program, place_.Program + ".old", place_.Module, place_.VersionFile, place_.SettingsFile,
          place_.MenuEntry, place_.CommandLink})
      EXPECT_FALSE(exists(gone)) << gone;
    // The web view's data goes, unless the downloads really lie inside it.
    EXPECT_EQ(exists(place_.WebViewData + "/WebView/localstorage"),
              c.Real.find("WebView") != std::string::npos);
  }
}

// Without an absolute home every path below it would be relative, somewhere in the current
// folder: install and uninstall refuse with a German message and change nothing there.
TEST_F(InstallTest, WithoutAnAbsoluteHomeNothingIsInstalledOrRemoved) {
  const std::string cwd = tmp_.file("aktueller Ordner");
  // This file and the next stand exactly where the desktop entry and the command would land if
  // their names were joined onto an empty home.
  writeAll(cwd + "/Desktop/pultwacht.desktop", "[Desktop Entry]\nName=jemand anderes\n");
  writeAll(cwd + "/.local/bin/pultwacht", "#!/bin/sh\n");
  const auto before = snapshot(cwd);
  const std::string was = fs::current_path().string();
  // The working folder belongs to the whole process, so it is put back after the loop.
  fs::current_path(cwd);
  // Home is unset, empty or relative in turn. The cast is needed because a bare nullptr and the
  // texts would not deduce to one element type.
  for (const char* home : {static_cast<const char*>(nullptr), "", "home/anna"}) {
    SCOPED_TRACE(home ? home : "(unset)");
    // Data and configuration are known here and only the home is not, which shows that a single
    // gap is enough for a refusal.
    std::map<std::string, std::string> vars = {{"XDG_DATA_HOME", tmp_.file("xdg/data")},
                                               {"XDG_CONFIG_HOME", tmp_.file("xdg/config")}};
    if (home) vars["HOME"] = home;
    const InstallPlace place =
        installPlace(foldersFrom([&](std::string_view name) -> std::optional<std::string> {
          auto it = vars.find(std::string(name));
          if (it == vars.end()) return std::nullopt;
          return it->second;
        }));
    // Empty text, and not a relative path such as ".local/bin/pultwacht".
    for (const std::string* path : {&place.CommandLink, &place.DesktopEntry}) EXPECT_EQ(*path, "");

    Status installed = doInstall(place, source_, InstallOptions{true, true});
    ASSERT_FALSE(installed);
    // The install puts its own beginning before the sentence, while the uninstall passes the
    // sentence on alone.
    EXPECT_EQ(installed.error().Message,
              std::string("Pultwacht kann nicht installiert werden: ") + kNoHomeMessage);
    Status removed = doUninstall(place, 0s);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().Message, kNoHomeMessage);
  }
  fs::current_path(was);
  EXPECT_EQ(snapshot(cwd), before);
  // The refusal comes before the first write, so not even the folders that were known have been
  // created.
  EXPECT_FALSE(exists(tmp_.file("xdg")));
}

}  // namespace
}  // namespace pultwacht
