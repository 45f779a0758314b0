/*
 * Runs the shortcut functions on real entry files below a temporary home and checks what is left
 * on disk: text, permission bits, links and error wording. The fixture derives an InstallPlace
 * from that home, and the tests write, switch and remove entries at its paths. The trust marker
 * appears in two forms: a recording lambda where only the handing over matters, and a shell script
 * named gio where the process call itself is checked. The last test covers findProgram, the lookup
 * gioTrustMarker depends on.
 */
#include "install/shortcuts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/processes.h"
#include "install/session_entries.h"
#include "install/test_children.h"
#include "install/test_desktop_files.h"
#include "install/test_user_folders.h"
#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using testkit::readAll;
using testkit::writeAll;

// A user with all the usual folders below a fresh temporary home.
class ShortcutsTest : public ::testing::Test {
 protected:
  ShortcutsTest() {
    Folders dirs = testkit::foldersBelow(tmp_.file("home"));
    // The runtime folder sits beside home, outside the tree that OnlyOurOwnEntryIsRemoved deletes
    // between its cases.
    dirs.Runtime = tmp_.file("run");
    place_ = installPlace(dirs);
  }

  // Uses lstat, so a link reports its own bits and not its target's. A missing path gives 0, which
  // matches no mode expected here.
  static unsigned modeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }
  static unsigned umaskNow() {
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }

  testkit::TempDir tmp_;
  InstallPlace place_;
};

TEST_F(ShortcutsTest, EachKindIsWrittenWithItsModeAndRewrittenWhenThere) {
  struct Case {
    EntryKind Kind;
    std::string Path;
    unsigned Mode;
  };
  const std::vector<Case> cases = {
      {EntryKind::Menu, place_.MenuEntry, 0755},
      {EntryKind::Desktop, place_.DesktopEntry, 0755},
      {EntryKind::Autostart, place_.AutostartEntry, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    // An entry with other content stands there first, so the write has to replace a file, not just
    // create one.
    writeAll(c.Path, "[Desktop Entry]\nExec=/somewhere/else\n");
    ASSERT_TRUE(createShortcut(c.Path, place_.Program, c.Kind));
    EXPECT_EQ(readAll(c.Path), desktopEntryText(c.Kind, place_.Program).value());
    // The umask takes bits away: under 022 the modes stay 0755 and 0644, under 077 they become
    // 0700 and 0600.
    EXPECT_EQ(modeOf(c.Path), c.Mode & ~umaskNow());
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(fs::path(c.Path).parent_path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
  }
}

// Only an entry that starts our program is ours to remove: another program's entry of the
// same name, a user's link there, or an entry for an installation elsewhere stays.
TEST_F(ShortcutsTest, OnlyOurOwnEntryIsRemoved) {
  // Every case uses the menu entry's path, even the one with autostart text: ownership is judged
  // by the Exec line, not by the file's place or kind.
  const std::string entry = place_.MenuEntry;
  const std::string theirs = tmp_.file("dotfiles/pultwacht.desktop");
  struct Case {
    std::string Name;
    // Kept as a function so that the entry is made only after the loop has cleared the previous
    // case's files.
    std::function<void()> Make;
    bool Ours;
  };
  // The autostart row matches because a space and an argument follow the program. The row with "2"
  // appended must not match: its path merely continues ours, and entryIsOurs wants either the
  // exact Exec text or that text followed by a space.
  const std::vector<Case> cases = {
      {"our menu entry", [&] { writeAll(entry, desktopEntryText(EntryKind::Menu, place_.Program).value()); },
       true},
      {"our autostart entry, switched off by the desktop",
       [&] {
         writeAll(entry, desktopEntryText(EntryKind::Autostart, place_.Program).value() + "Hidden=true\n");
       },
       true},
      {"another program's",
       [&] {
         writeAll(entry, "[Desktop Entry]\nType=Application\nName=Pultwacht\nExec=/opt/pultwacht/run\n");
       },
       false},
      {"an installation elsewhere",
       [&] { writeAll(entry, desktopEntryText(EntryKind::Menu, place_.Program + "2").value()); }, false},
      {"our program only in another group",
       [&] {
         // The first group starts /opt/x, so our program in the action group must not count: only
         // Exec keys under [Desktop Entry] are looked at.
         writeAll(entry, "[Desktop Entry]\nExec=/opt/x\n[Desktop Action a]\nExec=" +
                             execLine({place_.Program}).value() + "\n");
       },
       false},
      {"a link of the user's to our text",
       [&] {
         writeAll(theirs, desktopEntryText(EntryKind::Menu, place_.Program).value());
         fs::create_directories(fs::path(entry).parent_path());
         fs::create_symlink(theirs, entry);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A case that is not ours leaves its entry behind, so home is cleared each time. Removing home
    // takes a link away but not its target, hence the separate removal of dotfiles.
    fs::remove_all(tmp_.file("home"));
    fs::remove_all(tmp_.file("dotfiles"));
    c.Make();
    EXPECT_EQ(entryIsOurs(entry, place_.Program), c.Ours);
    // Success is expected in both outcomes, since leaving a foreign entry alone is no failure.
    // Only the next check tells whether the file went.
    ASSERT_TRUE(removeOurEntry(entry, place_.Program));
    EXPECT_EQ(testkit::standsThere(entry), !c.Ours);
  }
  // This relies on the link case being the last row: its target is still there and must hold its
  // full text.
  EXPECT_EQ(readAll(theirs), desktopEntryText(EntryKind::Menu, place_.Program).value());
  // Nothing there is nothing to do.
  EXPECT_TRUE(removeOurEntry(entry, place_.Program));
}

TEST_F(ShortcutsTest, ALinkPlantedAtTheEntryNameIsReplacedNotWrittenThrough) {
  const std::string victim = tmp_.file("victim.txt");
  writeAll(victim, "unangetastet");
  fs::create_directories(fs::path(place_.MenuEntry).parent_path());
  fs::create_symlink(victim, place_.MenuEntry);

  // Writing through the link would put the entry text into victim.txt. The write has to take over
  // the name instead, leaving a regular file there.
  ASSERT_TRUE(createShortcut(place_.MenuEntry, place_.Program, EntryKind::Menu));
  EXPECT_FALSE(fs::is_symlink(place_.MenuEntry));
  EXPECT_EQ(readAll(victim), "unangetastet");
  EXPECT_EQ(readAll(place_.MenuEntry), desktopEntryText(EntryKind::Menu, place_.Program).value());
}

TEST_F(ShortcutsTest, AnEntryThatCannotBeWrittenSaysSoInGerman) {
  // The desktop folder is a file: nothing can be created inside it.
  writeAll(fs::path(place_.DesktopEntry).parent_path().string(), "kein Ordner");
  // Creating the entry's folder fails first, and createShortcut puts its German sentence in front
  // of that reason.
  Status made = createShortcut(place_.DesktopEntry, place_.Program, EntryKind::Desktop);
  ASSERT_FALSE(made);
  // `rfind(prefix, 0)` looks only at position 0, so the result is 0 exactly when the message
  // starts with the prefix.
  EXPECT_EQ(made.error().Message.rfind("Verknüpfung konnte nicht angelegt werden: ", 0), 0u)
      << made.error().Message;
  // These words must come from the reason in the message; the identical text written into the
  // blocking file is never read by createShortcut.
  EXPECT_NE(made.error().Message.find("kein Ordner"), std::string::npos) << made.error().Message;
  EXPECT_FALSE(desktopEnabled(place_));

  // A program path no quoting can carry is refused before anything is written.
  made = createShortcut(place_.MenuEntry, "/home/a\nb/pultwacht", EntryKind::Menu);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().Message.rfind("Verknüpfung konnte nicht angelegt werden: ", 0), 0u);
  // writeEntry builds the text before it creates folders or files, so the line break in the path
  // stops it with nothing written.
  EXPECT_FALSE(fs::exists(place_.MenuEntry));
}

TEST_F(ShortcutsTest, OnlyTheDesktopEntryIsHandedToTheTrustMarker) {
  std::vector<std::string> marked;
  const TrustMarker record = [&](const std::string& path) { marked.push_back(path); };
  ASSERT_TRUE(createShortcut(place_.MenuEntry, place_.Program, EntryKind::Menu, record));
  ASSERT_TRUE(createShortcut(place_.AutostartEntry, place_.Program, EntryKind::Autostart, record));
  // Both calls above were given the marker, so an empty list shows that the kind decides, not
  // whether a marker was passed.
  EXPECT_TRUE(marked.empty());
  ASSERT_TRUE(setDesktop(place_, OnOff::On, record));
  EXPECT_EQ(marked, std::vector<std::string>{place_.DesktopEntry});
}

TEST_F(ShortcutsTest, DesktopSwitchesOnAndOffAndOffWhenMissingIsFine) {
  EXPECT_FALSE(desktopEnabled(place_));
  ASSERT_TRUE(setDesktop(place_, OnOff::Off));
  ASSERT_TRUE(setDesktop(place_, OnOff::On));
  EXPECT_TRUE(desktopEnabled(place_));
  ASSERT_TRUE(setDesktop(place_, OnOff::On));  // again: rewritten, still one
  ASSERT_TRUE(setDesktop(place_, OnOff::Off));
  EXPECT_FALSE(desktopEnabled(place_));
  // symlink_status looks at the name itself, so even a dangling link left behind would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(place_.DesktopEntry)));

  // Something that cannot be removed as a file.
  fs::create_directories(place_.DesktopEntry + "/inhalt");
  // A folder with content cannot be removed as a file, and that error is neither "not found" nor
  // ENOTDIR, the two that removeEntry turns into success.
  Status off = setDesktop(place_, OnOff::Off);
  ASSERT_FALSE(off);
  EXPECT_EQ(
      off.error().Message.rfind("Verknüpfung kann nicht gelöscht werden: " + place_.DesktopEntry + ": ", 0),
      0u)
      << off.error().Message;
}

TEST_F(ShortcutsTest, AutostartSwitchesOnAndOffWithTheBareReasonOnFailure) {
  EXPECT_FALSE(autostartEnabled(place_));
  ASSERT_TRUE(setAutostart(place_, OnOff::Off));
  ASSERT_TRUE(setAutostart(place_, OnOff::On));
  EXPECT_TRUE(autostartEnabled(place_));
  // The entry is parsed back instead of compared as text, which shows that the quoting yields
  // exactly two arguments: the program and --autostart.
  auto groups = testkit::parseEntryFile(readAll(place_.AutostartEntry));
  ASSERT_TRUE(groups.has_value());
  EXPECT_EQ(testkit::parseExec((*groups)["Desktop Entry"]["Exec"]).value_or(std::vector<std::string>{}),
            (std::vector<std::string>{place_.Program, "--autostart"}));
  ASSERT_TRUE(setAutostart(place_, OnOff::Off));
  EXPECT_FALSE(autostartEnabled(place_));

  // The autostart folder is a regular file.
  const std::string folder = fs::path(place_.AutostartEntry).parent_path().string();
  fs::remove_all(folder);
  writeAll(folder, "kein Ordner");
  Status on = setAutostart(place_, OnOff::On);
  ASSERT_FALSE(on);
  // The path named is the folder, not the entry, because creating the folder is the step that
  // fails. No sentence is put in front, as callers add their own.
  EXPECT_EQ(on.error().Message, folder + ": " + systemErrorText(ENOTDIR));
  EXPECT_EQ(on.error().Message.find("Verknüpfung"), std::string::npos);
  EXPECT_FALSE(autostartEnabled(place_));
  // Removing a name below a regular file fails with ENOTDIR, which removeEntry counts as an entry
  // that is not there.
  EXPECT_TRUE(setAutostart(place_, OnOff::Off));  // there is nothing to remove
  EXPECT_EQ(readAll(folder), "kein Ordner");
}

TEST_F(ShortcutsTest, AutostartCountsAsOnUnlessTheDesktopSwitchedItOff) {
  struct Case {
    std::string Text;
    bool Enabled;
  };
  // The first row starts some other program and still counts as on, since the target is not
  // compared. "Hidden = true" works because key and value are trimmed. Hidden in the action group
  // is ignored, and an empty file holds nothing that switches it off.
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nExec=/ganz/woanders --autostart\n", true},
      {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden = true\n", false},
      {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", true},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    writeAll(place_.AutostartEntry, c.Text);
    EXPECT_EQ(autostartEnabled(place_), c.Enabled);
  }
  // Switching on rewrites a switched-off entry.
  writeAll(place_.AutostartEntry, "[Desktop Entry]\nHidden=true\n");
  // The entry is written anew as a whole, so the old Hidden line disappears with the rest of the
  // text.
  ASSERT_TRUE(setAutostart(place_, OnOff::On));
  EXPECT_TRUE(autostartEnabled(place_));
}

TEST_F(ShortcutsTest, TheKernelsFaceWorksOnTheSameFiles) {
  std::vector<std::string> marked;
  SessionEntries session(place_, [&](const std::string& path) { marked.push_back(path); });
  // The calls go through the DesktopEntries reference, so the test sees what users of that
  // interface get.
  DesktopEntries& entries = session;
  EXPECT_FALSE(entries.desktopEnabled());
  EXPECT_FALSE(entries.autostartEnabled());
  ASSERT_TRUE(entries.setDesktop(OnOff::On));
  ASSERT_TRUE(entries.setAutostart(OnOff::On));
  EXPECT_TRUE(fs::exists(place_.DesktopEntry));
  EXPECT_TRUE(fs::exists(place_.AutostartEntry));
  EXPECT_TRUE(entries.desktopEnabled());
  EXPECT_TRUE(entries.autostartEnabled());
  // The autostart entry was switched on too, yet the marker given to the constructor saw only the
  // desktop entry.
  EXPECT_EQ(marked, std::vector<std::string>{place_.DesktopEntry});
  ASSERT_TRUE(entries.setDesktop(OnOff::Off));
  ASSERT_TRUE(entries.setAutostart(OnOff::Off));
  EXPECT_FALSE(fs::exists(place_.DesktopEntry));
  EXPECT_FALSE(fs::exists(place_.AutostartEntry));
}

// A stand-in gio that writes down how it was called.
class GioTest : public ShortcutsTest {
 protected:
  // Returns the folder, not the script, because the marker takes a search path. The execute bit is
  // needed for findProgram to accept the file.
  std::string fakeGio(const std::string& body) {
    const std::string bin = tmp_.file("bin");
    writeAll(bin + "/gio", "#!/bin/sh\n" + body);
    fs::permissions(bin + "/gio", fs::perms::owner_all);
    return bin;
  }
};

TEST_F(GioTest, TheMarkerRunsGioFromTheSearchPathWithTheFileAsOneArgument) {
  const std::string log = tmp_.file("gio.log");
  // The script prints one argument per line, so the entry path with its space must show up as a
  // single line; split in two, it would change the log.
  const std::string bin = fakeGio("printf '%s\\n' \"$@\" > '" + log + "'\n");
  // Entries that are no use come first: empty, relative, a folder without gio.
  const TrustMarker mark = gioTrustMarker("::relative/bin:" + tmp_.file("empty") + ":" + bin);
  const std::string entry = tmp_.file("Mein Schreibtisch/pultwacht.desktop");
  mark(entry);
  EXPECT_EQ(readAll(log), "set\n-t\nstring\n" + entry + "\nmetadata::trusted\ntrue\n");
}

TEST_F(GioTest, AGioThatHangsIsEndedAndOneThatIsMissingIsNoFailure) {
  const std::string pidFile = tmp_.file("gio.pid");
  // `exec` turns the shell into sleep under the same process id, so the id written by `$$` is that
  // of the process that hangs.
  const std::string bin = fakeGio("echo $$ > '" + pidFile + "'\nexec sleep 600\n");
  // Returns once kTrustLimit, three seconds, has run out, long before the sleep of 600 would end.
  gioTrustMarker(bin)(tmp_.file("x.desktop"));
  const std::string pid = readAll(pidFile);
  ASSERT_FALSE(pid.empty());
  // Killed and collected: the process is gone altogether, not a zombie.
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));

  // The marker returns nothing to check; these two calls pass by coming back without a gio to run.
  gioTrustMarker(tmp_.file("nowhere"))(tmp_.file("x.desktop"));
  gioTrustMarker("")(tmp_.file("x.desktop"));
}

TEST(FindProgram, TakesTheFirstExecutableFileInAnAbsoluteFolder) {
  testkit::TempDir tmp;
  const std::string a = tmp.file("a"), b = tmp.file("b"), c = tmp.file("c");
  writeAll(a + "/tool", "not executable");
  fs::permissions(a + "/tool", fs::perms::owner_read | fs::perms::owner_write);
  // Folders usually carry execute bits as well, so testing those bits alone would wrongly pick
  // this one.
  fs::create_directories(b + "/tool");  // a folder of that name
  writeAll(c + "/tool", "#!/bin/sh\n");
  fs::permissions(c + "/tool", fs::perms::owner_all);
  // Root may run any file with at least one execute bit; the first one has none either.
  EXPECT_EQ(findProgram("tool", a + ":" + b + ":" + c), c + "/tool");
  // A relative entry would depend on the current folder: skipped even when it leads there.
  EXPECT_EQ(findProgram("tool", fs::relative(c, fs::current_path()).string()), "");
  EXPECT_EQ(findProgram("tool", ""), "");
  EXPECT_EQ(findProgram("tool", a + ":" + b), "");
  // Joined to `a`, this name would lead to the executable c/tool; the empty answer shows that a
  // name cannot climb out of the searched folder.
  EXPECT_EQ(findProgram("../c/tool", a), "");
}

}  // namespace
}  // namespace pultwacht
