#include "install/uninstall_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "install/test_home.h"
#include "testsupport/fake_vendor.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

void put(const std::string& path, const std::string& bytes = "x", Access mode = Access::Readable) {
  ASSERT_TRUE(makeDirs(path.substr(0, path.rfind('/'))));
  ASSERT_TRUE(writeFileAtomic(path, bytes, mode));
}

// An installation as the install leaves it, with a copy of `sleep` as its program so a
// running copy can be started.
struct Installed {
  testkit::TempDir home;
  InstallPlace place = installPlace(testkit::foldersBelow(home.path()));
  Installed() {
    const std::string sleepBytes = readFile("/bin/sleep", Links::Follow, 64 << 20).value_or("");
    EXPECT_FALSE(sleepBytes.empty());
    put(place.Program, sleepBytes, Access::Runnable);
    put(place.VersionFile, "0.96 Beta");
    put(place.MenuEntry);
    put(place.DesktopEntry);
    put(place.AutostartEntry);
    put(joinPath(place.SettingsDir, "einstellungen.json"), "{}");
  }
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
  UninstallPrompts prompts(Confirmation answer) {
    return {[this, answer](const std::string& q) {
              questions.push_back(q);
              return answer;
            },
            [this](const std::string& t) { told.push_back(t); }};
  }
};

std::string readAll(std::FILE* f) {
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(char(c));
  return out;
}

TEST(UninstallCommand, NoChangesNothing) {
  Installed inst;
  Said said;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(runUninstallCommand(inst.place, said.prompts(Confirmation::No), err, std::chrono::seconds(0)), 0);
  EXPECT_EQ(said.questions, std::vector<std::string>{kUninstallQuestion});
  EXPECT_TRUE(said.told.empty());
  EXPECT_TRUE(inst.allThere());
  EXPECT_EQ(readAll(err), "");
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
  EXPECT_NE(readAll(err).find("nicht deinstalliert"), std::string::npos);
  std::fclose(err);
}

TEST(UninstallCommand, YesEndsTheRunningCopyRemovesEverythingAndSaysSo) {
  Installed inst;
  // A running copy of the installed program (an open window, a check at login).
  const pid_t running = ::fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    ::execl(inst.place.Program.c_str(), "pultwacht", "600", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until exec has happened the child's executable is still the test program.
  for (int i = 0; i < 200; ++i) {
    char exe[4096] = {};
    const std::string link = "/proc/" + std::to_string(running) + "/exe";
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
  EXPECT_TRUE(WIFSIGNALED(status)) << "the running copy was ended";
  EXPECT_EQ(said.told, std::vector<std::string>{kUninstalledText});
  EXPECT_FALSE(inst.entriesThere());
  // The program's folder goes a moment later, from a process of its own.
  for (int i = 0; i < 300 && pathExists(inst.place.Dir); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pathExists(inst.place.Dir));
}

// Without a home nothing is asked and nothing removed, and it says so: exit 1, never
// "Pultwacht wurde entfernt."
TEST(UninstallCommand, WithoutAHomeItIsRefusedAndFails) {
  Installed inst;
  InstallPlace noHome = inst.place;
  noHome.CommandLink.clear();
  noHome.DesktopEntry.clear();
  Said said;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(runUninstallCommand(noHome, said.prompts(Confirmation::Yes), err, std::chrono::seconds(0)), 1);
  EXPECT_TRUE(said.questions.empty());
  EXPECT_TRUE(said.told.empty());
  EXPECT_EQ(readAll(err), std::string(kNotUninstalledPrefix) + kNoHomeMessage + "\n");
  std::fclose(err);
  EXPECT_TRUE(inst.allThere());

  std::vector<std::string> told;
  uninstallAfterWindow(
      noHome, [&](const std::string& t) { told.push_back(t); }, std::chrono::seconds(0));
  EXPECT_EQ(told, std::vector<std::string>{std::string(kNotUninstalledPrefix) + kNoHomeMessage});
  EXPECT_TRUE(inst.allThere());
}

// A step that fails is reported, and the command exits 1; the other steps still run.
TEST(UninstallCommand, AFailedStepSaysSoAndExitsWithOne) {
  Installed inst;
  ASSERT_TRUE(removeFile(inst.place.MenuEntry));
  put(joinPath(inst.place.MenuEntry, "inhalt"));  // a folder where the entry file should be
  Said said;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(runUninstallCommand(inst.place, said.prompts(Confirmation::Yes), err, std::chrono::seconds(0)),
            1);
  const std::string said1 = readAll(err);
  std::fclose(err);
  EXPECT_EQ(said1.rfind(kUninstallIncompletePrefix, 0), 0u) << said1;
  EXPECT_NE(said1.find(inst.place.MenuEntry), std::string::npos) << said1;
  ASSERT_EQ(said.told.size(), 1u);
  EXPECT_EQ(said.told[0] + "\n", said1);
  EXPECT_FALSE(pathExists(inst.place.DesktopEntry));
  EXPECT_FALSE(pathExists(inst.place.AutostartEntry));
  EXPECT_FALSE(pathExists(inst.place.SettingsDir));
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
