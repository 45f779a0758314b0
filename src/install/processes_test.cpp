#include "install/processes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "install/test_children.h"
#include "testsupport/fake_vendor.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::Child;
using testkit::readAll;
using testkit::waitUntil;
using testkit::writeAll;

bool endedBy(int status, int sig) {
  return WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

// ---- Helpers run in a copy of this test program (see SparesTheCallerItself) -------------

TEST(DISABLED_ProcessesHelper, WaitsToBeEnded) {
  ::alarm(120);  // never outlives a test that lost track of it
  for (;;) ::pause();
}

TEST(DISABLED_ProcessesHelper, EndsTheOtherCopiesOfItsOwnProgram) {
  const int ended = endOtherCopies(testkit::exeOf(::getpid()));
  std::printf("\nended=%d\n", ended);
  std::fflush(stdout);
}

// ---- endOtherCopies ----------------------------------------------------------------------

TEST(EndOtherCopies, EndsTheExactProgramAndNotACopyElsewhere) {
  testkit::TempDir tmp;
  const std::string installed = tmp.file("bin/pultwacht");
  const std::string elsewhere = tmp.file("Downloads/pultwacht");
  testkit::copyProgram("/bin/sleep", installed);
  testkit::copyProgram("/bin/sleep", elsewhere);
  Child first({installed, "600"});
  Child second({installed, "600"});
  Child other({elsewhere, "600"});
  ASSERT_TRUE(first.started() && second.started() && other.started());

  EXPECT_EQ(endOtherCopies(installed), 2);
  EXPECT_TRUE(endedBy(first.wait(), SIGTERM));
  EXPECT_TRUE(endedBy(second.wait(), SIGTERM));
  EXPECT_TRUE(other.running());
  EXPECT_EQ(endOtherCopies(installed), 0);
  EXPECT_EQ(endOtherCopies(tmp.file("bin/pultwacht.old")), 0);
  EXPECT_TRUE(other.running());
  other.kill();
}

// A link at the installed program's place is not our program: what it points at, and every
// process running that, is someone else's.
TEST(EndOtherCopies, ALinkAtTheProgramsPlaceEndsNothing) {
  testkit::TempDir tmp;
  // A harmless program of the user's (a copy of sleep, so no other process of this user
  // that runs the system's sleep could ever be hit by this test).
  const std::string tool = tmp.file("werkzeug/sleep");
  testkit::copyProgram("/bin/sleep", tool);
  const std::string installed = tmp.file("share/Pultwacht/bin/pultwacht");
  fs::create_directories(fs::path(installed).parent_path());
  fs::create_symlink(tool, installed);
  Child users({tool, "300"});
  Child throughLink({installed, "300"});
  ASSERT_TRUE(users.started() && throughLink.started());
  ASSERT_TRUE(waitUntil([&] { return testkit::exeOf(throughLink.pid()) == tool; }));

  EXPECT_EQ(endOtherCopies(installed), 0);
  EXPECT_TRUE(users.running());
  EXPECT_TRUE(throughLink.running());
}

// The program reached through a linked folder (~/.local/share a link elsewhere): the system
// names the running file by its real path, and it is still found.
TEST(EndOtherCopies, FindsTheInstalledProgramThroughALinkedFolder) {
  testkit::TempDir tmp;
  const std::string real = tmp.file("daten/share/Pultwacht/bin/pultwacht");
  testkit::copyProgram("/bin/sleep", real);
  fs::create_directories(tmp.file("home/.local"));
  fs::create_symlink(tmp.file("daten/share"), tmp.file("home/.local/share"));
  const std::string installed = tmp.file("home/.local/share/Pultwacht/bin/pultwacht");
  Child running({installed, "300"});
  ASSERT_TRUE(running.started());
  ASSERT_TRUE(waitUntil([&] { return testkit::exeOf(running.pid()) == real; }));

  EXPECT_EQ(endOtherCopies(installed), 1);
  EXPECT_TRUE(endedBy(running.wait(), SIGTERM));
}

TEST(EndOtherCopies, ACopyThatIgnoresTheRequestIsKilled) {
  testkit::TempDir tmp;
  const std::string installed = tmp.file("bin/pultwacht");
  testkit::copyProgram("/bin/sleep", installed);
  // An ignored signal stays ignored across exec: the program itself ignores SIGTERM.
  Child stubborn({"/bin/sh", "-c", "trap '' TERM; exec \"$0\" 600", installed});
  ASSERT_TRUE(stubborn.started());
  ASSERT_TRUE(waitUntil([&] { return testkit::exeOf(stubborn.pid()) == installed; }));

  EXPECT_EQ(endOtherCopies(installed), 1);
  EXPECT_TRUE(endedBy(stubborn.wait(), SIGKILL));
}

TEST(EndOtherCopies, SparesTheCallerItself) {
  testkit::TempDir tmp;
  const std::string program = tmp.file("bin/pultwacht");
  const std::string elsewhere = tmp.file("other/pultwacht");
  testkit::copyProgram(testkit::exeOf(::getpid()), program);
  testkit::copyProgram(testkit::exeOf(::getpid()), elsewhere);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto helper = [&](const std::string& exe, const char* name, int out) {
    return Child({exe, "--gtest_also_run_disabled_tests",
                  std::string("--gtest_filter=DISABLED_ProcessesHelper.") + name},
                 out);
  };
  Child waiting = helper(program, "WaitsToBeEnded", null);
  Child other = helper(elsewhere, "WaitsToBeEnded", null);
  ::close(null);

  const std::string report = tmp.file("report");
  const int out = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  Child caller = helper(program, "EndsTheOtherCopiesOfItsOwnProgram", out);
  ::close(out);
  const int status = caller.wait();
  // The caller ended on its own, after ending exactly the one other copy.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(readAll(report).find("\nended=1\n"), std::string::npos) << readAll(report);
  EXPECT_TRUE(endedBy(waiting.wait(), SIGTERM));
  EXPECT_TRUE(other.running());
  other.kill();
}

TEST(EndOtherCopies, LeavesTheProcessesOfOtherUsersAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  testkit::TempDir tmp;
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string installed = tmp.file("bin/pultwacht");
  testkit::copyProgram("/bin/sleep", installed);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(126);
    char* const argv[] = {const_cast<char*>(installed.c_str()), const_cast<char*>("600"), nullptr};
    ::execv(argv[0], argv);
    _exit(127);
  }
  Child nobody = Child::adopt(pid);
  if (!waitUntil([&] { return testkit::exeOf(pid) == installed || !nobody.running(); }) || !nobody.running())
    GTEST_SKIP() << "the program cannot be started as user nobody here";

  EXPECT_EQ(endOtherCopies(installed), 0);
  EXPECT_TRUE(nobody.running());
  nobody.kill();
}

// ---- launchDetached ---------------------------------------------------------------------

TEST(LaunchDetached, StartsInItsOwnSessionWithNothingOfOursOpen) {
  testkit::TempDir tmp;
  const std::string report = tmp.file("report");
  const std::string program = tmp.file("Mein Programm/pultwacht");
  const std::string workDir = tmp.file("Arbeits Ordner");
  fs::create_directories(workDir);
  // The descriptors are listed first, before the shell opens anything for the rest.
  writeAll(program,
           "#!/bin/sh\n"
           "ls -l /proc/$$/fd > '" +
               report +
               ".fds'\n"
               "{ echo \"pid=$$\"; ps -o sid= -p $$ | tr -d ' ' | sed 's/^/sid=/'; echo \"cwd=$(pwd)\";\n"
               "  echo \"in=$(readlink /proc/$$/fd/0)\"; echo \"args=$#\"; } > '" +
               report +
               ".tmp'\n"
               "mv '" +
               report + ".tmp' '" + report + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  // A file of ours open without close-on-exec: the program must not get it.
  const std::string secret = tmp.file("secret");
  writeAll(secret, "x");
  const int leaked = ::open(secret.c_str(), O_RDONLY);
  ASSERT_GE(leaked, 0);

  Status started = launchDetached(program, workDir);
  ::close(leaked);
  ASSERT_TRUE(started) << started.error().Message;
  // Nothing of it is left for us to collect: no child, no zombie.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  ASSERT_TRUE(waitUntil([&] { return fs::exists(report); }));
  const std::string got = readAll(report);
  const std::string pid = got.substr(4, got.find('\n') - 4);
  EXPECT_NE(got.find("sid=" + pid + "\n"), std::string::npos) << got;
  EXPECT_NE(got.find("cwd=" + workDir + "\n"), std::string::npos) << got;
  EXPECT_NE(got.find("in=/dev/null\n"), std::string::npos) << got;
  EXPECT_NE(got.find("args=0\n"), std::string::npos) << got;
  // Every descriptor the program held is one it was meant to have: /dev/null as input, the
  // standard output and error it shares with us, and the shell's own (its script, the
  // listing it writes). Not the file we had open, nor the pipe that reported the start.
  const std::vector<std::string> allowed = {"/dev/null", report + ".fds", program,
                                            fs::read_symlink("/proc/self/fd/1").string(),
                                            fs::read_symlink("/proc/self/fd/2").string()};
  const std::string fds = readAll(report + ".fds");
  int listed = 0;
  for (size_t at = fds.find(" -> "); at != std::string::npos; at = fds.find(" -> ", at + 1)) {
    const std::string target = fds.substr(at + 4, fds.find('\n', at) - at - 4);
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), target), allowed.end()) << target << "\n" << fds;
    ++listed;
  }
  EXPECT_GE(listed, 3) << fds;
  EXPECT_EQ(fds.find(secret), std::string::npos) << fds;
}

TEST(LaunchDetached, AProgramThatCannotStartIsReported) {
  testkit::TempDir tmp;
  Status started = launchDetached(tmp.file("fehlt/pultwacht"), tmp.path());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().Message.rfind(tmp.file("fehlt/pultwacht") + ": ", 0), 0u)
      << started.error().Message;

  writeAll(tmp.file("prog"), "#!/bin/sh\n");
  fs::permissions(tmp.file("prog"), fs::perms::owner_all);
  EXPECT_FALSE(launchDetached(tmp.file("prog"), tmp.file("kein Ordner")));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// ---- startDelayedRemoval ------------------------------------------------------------------

bool standsThere(const std::string& path) {
  return fs::exists(fs::symlink_status(path));
}

TEST(StartDelayedRemoval, RemovesTheTreesWhateverTheirNamesSay) {
  testkit::TempDir tmp;
  // Names that would run commands or split if they were part of the script.
  const std::vector<std::string> names = {
      "a; touch pwned1", "$(touch pwned2)", "`touch pwned3`", "x\" ; touch pwned4 ; \"", "-rf",
      "O'Brien bin"};
  DelayedRemoval what;
  for (const std::string& n : names) {
    what.Trees.push_back(tmp.file(n));
    writeAll(tmp.file(n) + "/sub/file", "x");
  }
  writeAll(tmp.file("keep/file"), "bleibt");

  ASSERT_TRUE(startDelayedRemoval(0s, what));
  ASSERT_TRUE(waitUntil([&] {
    for (const std::string& f : what.Trees)
      if (standsThere(f)) return false;
    return true;
  }));
  EXPECT_EQ(readAll(tmp.file("keep/file")), "bleibt");
  for (const char* pwned : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
    EXPECT_FALSE(fs::exists(tmp.file(pwned)));
    EXPECT_FALSE(fs::exists(fs::path("/") / pwned));
  }
}

// Files go by name (a link goes itself, a folder under a file's name stays), folders only
// when empty by then, and a link is never followed.
TEST(StartDelayedRemoval, FilesGoByNameAndFoldersOnlyWhenEmpty) {
  testkit::TempDir tmp;
  writeAll(tmp.file("app/bin/pultwacht"), "Programm");
  writeAll(tmp.file("app/bin/fremd.zip"), "gehört dem Benutzer");
  writeAll(tmp.file("app/leer/.keep"), "");
  fs::remove(tmp.file("app/leer/.keep"));
  writeAll(tmp.file("app/ordner statt datei/inhalt"), "bleibt");
  writeAll(tmp.file("ziel/datei"), "Ziel des Links");
  writeAll(tmp.file("ziel/ordner/datei"), "Ziel des Ordnerlinks");
  fs::create_symlink(tmp.file("ziel/datei"), tmp.file("app/link"));
  fs::create_symlink(tmp.file("ziel/ordner"), tmp.file("app/ordnerlink"));

  DelayedRemoval what;
  what.Files = {tmp.file("app/bin/pultwacht"), tmp.file("app/bin/fehlt"), tmp.file("app/link"),
                tmp.file("app/ordner statt datei")};
  what.Folders = {tmp.file("app/bin"), tmp.file("app/leer"), tmp.file("app/ordnerlink")};
  ASSERT_TRUE(startDelayedRemoval(0s, what));
  ASSERT_TRUE(waitUntil([&] { return !standsThere(tmp.file("app/leer")); }));
  EXPECT_TRUE(waitUntil([&] { return testkit::commandLinesMentioning(tmp.path()).empty(); }));

  EXPECT_FALSE(standsThere(tmp.file("app/bin/pultwacht")));
  EXPECT_EQ(readAll(tmp.file("app/bin/fremd.zip")), "gehört dem Benutzer");
  EXPECT_FALSE(standsThere(tmp.file("app/link")));
  EXPECT_EQ(readAll(tmp.file("ziel/datei")), "Ziel des Links");
  EXPECT_EQ(readAll(tmp.file("app/ordner statt datei/inhalt")), "bleibt");
  EXPECT_TRUE(fs::is_symlink(tmp.file("app/ordnerlink")));
  EXPECT_EQ(readAll(tmp.file("ziel/ordner/datei")), "Ziel des Ordnerlinks");
}

// The shell gets the pause as a number we wrote and the paths as its arguments, never as
// part of its script.
TEST(StartDelayedRemoval, TheShellGetsThePauseAndThePathsAsArguments) {
  testkit::TempDir tmp;
  const std::string folder = tmp.file("spät $(weg) \"ordner\"");
  writeAll(folder + "/file", "x");
  DelayedRemoval what;
  what.Files = {tmp.file("datei")};
  what.Trees = {folder, tmp.file("zweiter")};
  what.Folders = {tmp.file("leer")};
  ASSERT_TRUE(startDelayedRemoval(3s, what));
  std::vector<std::vector<std::string>> seen;
  // The shell may still be on its way (forked, not yet started): look until it shows.
  EXPECT_TRUE(waitUntil([&] {
    seen = testkit::commandLinesMentioning(tmp.path());
    return seen.size() == 1 && seen[0].size() == 10;
  })) << (seen.empty() ? std::string("none") : seen[0][0]);
  ASSERT_EQ(seen.size(), 1u);
  ASSERT_EQ(seen[0].size(), 10u);
  EXPECT_EQ(seen[0][0], "/bin/sh");
  EXPECT_EQ(seen[0][1], "-c");
  EXPECT_EQ(seen[0][2].rfind("sleep 3; ", 0), 0u) << seen[0][2];
  EXPECT_EQ(seen[0][2].find(tmp.path()), std::string::npos) << seen[0][2];
  EXPECT_EQ(std::vector<std::string>(seen[0].begin() + 3, seen[0].end()),
            (std::vector<std::string>{"pultwacht-uninstall", "1", "2", tmp.file("datei"), folder,
                                      tmp.file("zweiter"), tmp.file("leer")}));
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(folder); }));
  EXPECT_TRUE(waitUntil([&] { return testkit::commandLinesMentioning(tmp.path()).empty(); }));
}

TEST(StartDelayedRemoval, RefusesWhatIsNotAnAbsolutePathOtherThanTheRoot) {
  testkit::TempDir tmp;
  writeAll(tmp.file("keep/file"), "x");
  for (const std::string& bad : {std::string(""), std::string("relativ/ordner"), std::string("/"),
                                 std::string("//"), std::string("/./")}) {
    SCOPED_TRACE(bad);
    for (int list = 0; list < 3; ++list) {
      DelayedRemoval what;
      what.Trees = {tmp.file("keep")};
      (list == 0 ? what.Files : list == 1 ? what.Trees : what.Folders).push_back(bad);
      Status started = startDelayedRemoval(0s, what);
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().Kind, ErrorKind::InvalidInput);
    }
  }
  EXPECT_TRUE(startDelayedRemoval(0s, {}));
  // Nothing was started for the refused calls: the folder is still there once a removal
  // started after them has run.
  writeAll(tmp.file("probe/file"), "x");
  DelayedRemoval probe;
  probe.Trees = {tmp.file("probe")};
  ASSERT_TRUE(startDelayedRemoval(0s, probe));
  ASSERT_TRUE(waitUntil([&] { return !fs::exists(tmp.file("probe")); }));
  EXPECT_EQ(readAll(tmp.file("keep/file")), "x");
}

// ---- runBounded -----------------------------------------------------------------------------

TEST(RunBounded, ReturnsTheExitStatusOrEndsWhatTakesTooLong) {
  testkit::TempDir tmp;
  EXPECT_EQ(runBounded({"/bin/sh", "-c", "exit 3"}, 10s), 3);
  EXPECT_EQ(runBounded({"/bin/sh", "-c", "echo laut; echo lauter >&2"}, 10s), 0);
  EXPECT_EQ(runBounded({tmp.file("fehlt")}, 10s), 127);
  EXPECT_EQ(runBounded({}, 10s), -1);

  const std::string pidFile = tmp.file("pid");
  EXPECT_EQ(runBounded({"/bin/sh", "-c", "echo $$ > \"$0\"; exec sleep 600", pidFile}, 200ms), -1);
  const std::string pid = readAll(pidFile);
  ASSERT_FALSE(pid.empty());
  EXPECT_FALSE(fs::exists("/proc/" + pid.substr(0, pid.find('\n'))));
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// The output as written, nothing of standard error; more than allowed or too slow gives
// nothing at all; a program that leaves a process behind holding the pipe still counts once
// it has ended itself (the limit is far off, so waiting for the pipe would lose the output).
TEST(RunBoundedOutput, ReadsTheOutputWithinItsLimits) {
  testkit::TempDir tmp;
  const std::string pidFile = tmp.file("pid");
  const struct {
    std::vector<std::string> argv;
    std::chrono::milliseconds limit;
    size_t max;
    int status;
    const char* output;
  } cases[] = {
      {{"/bin/sh", "-c", "echo eins; echo zwei >&2; exit 4"}, 60s, 64, 4, "eins\n"},
      {{"/bin/sh", "-c", "printf 12345678"}, 60s, 8, 0, "12345678"},
      {{"/bin/sh", "-c", "printf 123456789"}, 60s, 8, -1, ""},
      {{"/bin/sh", "-c", "echo früh; exec sleep 600"}, 200ms, 64, -1, ""},
      {{"/bin/sh", "-c", "sleep 600 & echo $! > \"$0\"; echo fertig", pidFile}, 60s, 64, 0, "fertig\n"},
      {{tmp.file("fehlt")}, 60s, 64, 127, ""},
      {{}, 60s, 64, -1, ""},
  };
  for (const auto& c : cases) {
    const BoundedOutput got = runBoundedOutput(c.argv, c.limit, c.max);
    EXPECT_EQ(got.Status, c.status) << (c.argv.empty() ? "" : c.argv.back());
    EXPECT_EQ(got.Output, c.output) << (c.argv.empty() ? "" : c.argv.back());
  }
  const std::string left = readAll(pidFile);
  ASSERT_FALSE(left.empty());
  ::kill(static_cast<pid_t>(std::stol(left)), SIGKILL);
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace pultwacht
