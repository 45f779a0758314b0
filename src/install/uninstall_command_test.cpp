/*
 * Runs the command-line uninstall and the one after the window against a real file tree below a
 * temporary home. Each test builds an Installed tree, calls the code with a removal delay of zero
 * and then looks at three things: what is left on disk, what was asked or told, and, for the
 * command, its exit status and error stream. Said stands in for the user, giving a fixed answer
 * and recording every text. Two tests need a second process: one as a running copy to be ended,
 * one to give up root before uninstalling.
 */
#include "install/uninstall_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "install/desktop_entry.h"
#include "install/test_user_folders.h"
#include "testsupport/fake_vendor.h"
#include "testsupport/in_child.h"
#include "testsupport/test_files.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// The path must contain a slash, as everything before the last one is created as the folder. A
// failed ASSERT leaves only this helper, so the caller carries on with the file missing.
void put(const std::string& path, const std::string& bytes = "x", Access mode = Access::Readable) {
  ASSERT_TRUE(makeDirs(path.substr(0, path.rfind('/'))));
  ASSERT_TRUE(writeFileAtomic(path, bytes, mode));
}

// An installation as the install leaves it, with a copy of `sleep` as its program so a
// running copy can be started.
struct Installed {
  testkit::TempDir home;
  // Built from home, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  InstallPlace place = installPlace(testkit::foldersBelow(home.path()));
  Installed() {
    // Reads at most 64 << 20 = 67108864 bytes (64 MiB). A failed read becomes an empty string,
    // which the next line reports; it is an EXPECT because ASSERT cannot return from a
    // constructor.
    const std::string sleepBytes = readFile("/bin/sleep", Links::Follow, 64 << 20).value_or("");
    EXPECT_FALSE(sleepBytes.empty());
    put(place.Program, sleepBytes, Access::Runnable);
    put(place.VersionFile, "0.96 Beta");
    put(place.MenuEntry, desktopEntryText(EntryKind::Menu, place.Program).value_or(""));
    put(place.DesktopEntry, desktopEntryText(EntryKind::Desktop, place.Program).value_or(""));
    put(place.AutostartEntry, desktopEntryText(EntryKind::Autostart, place.Program).value_or(""));
    put(joinPath(place.SettingsDir, "einstellungen.json"), "{}");
  }
  // True while any one of them is left, so a false result proves all four gone. The program is
  // left out because its folder is removed later, by another process. This is not the opposite of
  // allThere: after a partial removal this is true and allThere false.
  bool entriesThere() const {
    return pathExists(place.MenuEntry) || pathExists(place.DesktopEntry) ||
           pathExists(place.AutostartEntry) || pathExists(place.SettingsDir);
  }
  bool allThere() const {
    return pathExists(place.MenuEntry) && pathExists(place.DesktopEntry) &&
           pathExists(place.AutostartEntry) && pathExists(place.SettingsDir) && pathExists(place.Program);
  }
};

struct Said {
  std::vector<std::string> questions, told;
  // The callbacks hold a pointer to this object, so it must outlive the prompts made from it.
  UninstallPrompts prompts(Confirmation answer) {
    return {[this, answer](const std::string& q) {
              questions.push_back(q);
              return answer;
            },
            [this](const std::string& t) { told.push_back(t); }};
  }
};

TEST(UninstallCommand, NoChangesNothing) {
  Installed inst;
  Said said;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(runUninstallCommand(inst.place, said.prompts(Confirmation::No), err, std::chrono::seconds(0)), 0);
  EXPECT_EQ(said.questions, std::vector<std::string>{kUninstallQuestion});
  EXPECT_TRUE(said.told.empty());
  EXPECT_TRUE(inst.allThere());
  // Read before fclose, which deletes a tmpfile.
  EXPECT_EQ(testkit::writtenTo(err), "");
  std::fclose(err);
}

TEST(UninstallCommand, NobodyToAskChangesNothingAndSaysWhy) {
  Installed inst;
  Said said;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(
      runUninstallCommand(inst.place, said.prompts(Confirmation::Impossible), err, std::chrono::seconds(0)),
      1);
  EXPECT_TRUE(inst.allThere());
  EXPECT_NE(testkit::writtenTo(err).find("nicht deinstalliert"), std::string::npos);
  std::fclose(err);
}

TEST(UninstallCommand, YesEndsTheRunningCopyRemovesEverythingAndSaysSo) {
  Installed inst;
  // A running copy of the installed program (an open window, a check at login).
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  // The child sleeps for 600 seconds, far longer than the test needs. If exec fails, _exit ends it
  // without running the test program's exit handlers a second time.
  if (running == 0) {
    ::execl(inst.place.Program.c_str(), "pultwacht", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until exec has happened the child's executable is still the test program.
  for (int i = 0; i < 200; ++i) {
    char exe[4096] = {};
    const std::string link = "/proc/" + std::to_string(running) + "/exe";
    // readlink adds no terminating zero, so the length comes from n.
    const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
    if (n > 0 && std::string(exe, size_t(n)) == inst.place.Program) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  Said said;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(runUninstallCommand(inst.place, said.prompts(Confirmation::Yes), err, std::chrono::seconds(0)),
            0);
  std::fclose(err);

  int status = 0;
  ASSERT_EQ(::waitpid(running, &status, 0), running);
  // Tells a copy ended by a signal from one that exited by itself, such as with 127 after a failed
  // exec.
  EXPECT_TRUE(WIFSIGNALED(status)) << "the running copy was ended";
  EXPECT_EQ(said.told, std::vector<std::string>{kUninstalledText});
  EXPECT_FALSE(inst.entriesThere());
  // The program's folder goes a moment later, from a process of its own.
  for (int i = 0; i < 300 && pathExists(inst.place.Dir); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above waits at most 300 * 50 ms = 15 s.
  EXPECT_FALSE(pathExists(inst.place.Dir));
}

// Without a home nothing is asked and nothing removed, and it says so: exit 1, never
// "Pultwacht wurde entfernt."
TEST(UninstallCommand, WithoutAHomeItIsRefusedAndFails) {
  Installed inst;
  // Only the copy loses its paths; inst.place keeps them for allThere. The prepared answer is Yes,
  // so the refusal cannot come from the answer.
  InstallPlace noHome = inst.place;
  noHome.CommandLink.clear();
  noHome.DesktopEntry.clear();
  Said said;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(runUninstallCommand(noHome, said.prompts(Confirmation::Yes), err, std::chrono::seconds(0)), 1);
  EXPECT_TRUE(said.questions.empty());
  EXPECT_TRUE(said.told.empty());
  EXPECT_EQ(testkit::writtenTo(err), std::string(kNotUninstalledPrefix) + kNoHomeMessage + "\n");
  std::fclose(err);
  EXPECT_TRUE(inst.allThere());

  std::vector<std::string> told;
  uninstallAfterWindow(
      noHome, [&](const std::string& t) { told.push_back(t); }, std::chrono::seconds(0));
  EXPECT_EQ(told, std::vector<std::string>{std::string(kNotUninstalledPrefix) + kNoHomeMessage});
  EXPECT_TRUE(inst.allThere());
}

// A step that fails is reported, and the command exits 1; the other steps still run. The
// menu entry's folder is read-only; as root the uninstall runs as user nobody instead, for
// whom every entry of root's stays.
TEST(UninstallCommand, AFailedStepSaysSoAndExitsWithOne) {
  Installed inst;
  namespace fs = std::filesystem;
  fs::permissions(inst.home.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  const std::string apps = folderOf(inst.place.MenuEntry);
  // Deleting a file needs write permission on its folder, not on the file, so the menu entry
  // cannot be removed.
  fs::permissions(apps, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  int reportFd = -1;
  const pid_t pid = testkit::startChild(
      [&]() -> std::string {
        // The group goes first: once the user is no longer root, the process may not change its
        // group. Dropping root cannot be undone, hence the separate process.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return "skip";
        Said said;
        std::FILE* err = std::tmpfile();
        const int rc =
            runUninstallCommand(inst.place, said.prompts(Confirmation::Yes), err, std::chrono::seconds(0));
        const std::string text = testkit::writtenTo(err);
        std::fclose(err);
        std::string told;
        for (const std::string& t : said.told) told += t + "\n";
        // Each told text gets a newline above because the command prints its error with one; only
        // then can the two be equal.
        return "rc=" + std::to_string(rc) + "\n" + (told == text ? "told the same" : "told: " + told) + "\n" +
               text;
      },
      reportFd);
  const std::string report = testkit::finishChild(pid, reportFd);
  // Restored before the skip below can leave the test, as the owner could not empty the folder
  // without write permission.
  fs::permissions(apps, fs::perms::owner_all);
  if (report == "skip") GTEST_SKIP() << "the uninstall cannot run as user nobody here";
  // rfind from position 0 can match only at the very start, so this checks how the report begins.
  EXPECT_EQ(report.rfind(std::string("rc=1\ntold the same\n") + kUninstallIncompletePrefix, 0), 0u) << report;
  EXPECT_NE(report.find(inst.place.MenuEntry), std::string::npos) << report;
  EXPECT_EQ(report.find(kUninstalledText), std::string::npos) << report;
  EXPECT_TRUE(pathExists(inst.place.MenuEntry));
}

TEST(UninstallAfterWindow, RemovesAndSaysTheDownloadsStayed) {
  Installed inst;
  std::vector<std::string> told;
  uninstallAfterWindow(
      inst.place, [&](const std::string& t) { told.push_back(t); }, std::chrono::seconds(0));
  EXPECT_EQ(told, std::vector<std::string>{kUninstalledFromPageText});
  EXPECT_FALSE(inst.entriesThere());
}

}  // namespace
}  // namespace pultwacht
