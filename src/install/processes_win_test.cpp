#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "install/processes.h"
#include "platform/test_win_process.h"
#include "testsupport/fake_vendor.h"
#include "util/wide_text.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::ChildProcess;

fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Copies of the test's child program under the names the tests need.
struct Copies {
  testkit::TempDir tmp;
  fs::path dir = pathOf(tmp.path());

  std::string copy(const std::string& relative) {
    const fs::path to = dir / pathOf(relative);
    fs::create_directories(to.parent_path());
    fs::copy_file(pathOf(testkit::besideTestProgram("processes_test_child.exe")), to);
    return utf8Of(to);
  }
};

// Only processes of exactly the given image file end, whatever path names it; copies of
// the same program elsewhere or under another name stay.
TEST(EndOtherCopies, EndsExactlyTheProcessesOfThatFile) {
  Copies c;
  const std::string installed = c.copy("Jürgen Groß\\Programs\\Pultwacht\\Pultwacht.exe");
  const std::string elsewhere = c.copy("Downloads\\Pultwacht.exe");
  const std::string renamed = c.copy("Jürgen Groß\\Programs\\Pultwacht\\Pultwacht-alt.exe");
  ChildProcess first(installed, {"wait"}), second(installed, {"wait"});
  ChildProcess other(elsewhere, {"wait"}), alt(renamed, {"wait"});
  for (ChildProcess* p : {&first, &second, &other, &alt}) ASSERT_TRUE(p->running());

  EXPECT_EQ(endOtherCopies(installed), 2);
  EXPECT_FALSE(first.running());
  EXPECT_FALSE(second.running());
  EXPECT_TRUE(other.running());
  EXPECT_TRUE(alt.running());

  // Another spelling of the same file finds it too.
  ChildProcess third(installed, {"wait"});
  ASSERT_TRUE(third.running());
  std::wstring upper = widen(installed);
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  EXPECT_EQ(endOtherCopies(narrow(upper)), 1);
  EXPECT_FALSE(third.running());
  EXPECT_TRUE(other.running());
}

// The caller is never among them: a copy that ends the others of its own file lives on to
// report them.
TEST(EndOtherCopies, NeverTheCaller) {
  Copies c;
  const std::string installed = c.copy("Programs\\Pultwacht\\Pultwacht.exe");
  ChildProcess waiting(installed, {"wait"});
  ASSERT_TRUE(waiting.running());
  ChildProcess ender(installed, {"end", installed});
  EXPECT_EQ(ender.wait(), 1);
  EXPECT_FALSE(waiting.running());
}

TEST(EndOtherCopies, NothingWhenNoFileIsThere) {
  Copies c;
  const std::string installed = c.copy("Pultwacht.exe");
  ChildProcess waiting(installed, {"wait"});
  ASSERT_TRUE(waiting.running());
  for (const std::string& path : {std::string(), utf8Of(c.dir / "fehlt.exe"), utf8Of(c.dir)}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(endOtherCopies(path), 0);
  }
  EXPECT_TRUE(waiting.running());
}

TEST(RunBounded, ReturnsTheExitCodeOrEndsWhatTakesTooLong) {
  Copies c;
  const std::string child = c.copy("child.exe");
  EXPECT_EQ(runBounded({child, "unbekannt"}, 30s), 100);
  EXPECT_EQ(runBounded({child, "wait"}, 200ms), -1);
  EXPECT_EQ(runBounded({utf8Of(c.dir / "fehlt.exe")}, 30s), -1);
  EXPECT_EQ(runBounded({}, 30s), -1);
}

// The proxy helper's way: what the child wrote, only when it ended in time with no more than
// allowed; a child that hangs or floods is ended with nothing kept.
TEST(RunBoundedOutput, KeepsTheOutputOfAChildThatEndsInTime) {
  Copies c;
  const std::string child = c.copy("child.exe");
  BoundedOutput said = runBoundedOutput({child, "say", "PROXY proxy.example:3128"}, 30s, 1024);
  EXPECT_EQ(said.Status, 0);
  EXPECT_EQ(said.Output, "PROXY proxy.example:3128");
  BoundedOutput failed = runBoundedOutput({child, "unbekannt"}, 30s, 1024);
  EXPECT_EQ(failed.Status, 100);
  EXPECT_EQ(failed.Output, "");
  for (const char* mode : {"wait", "flood"}) {
    SCOPED_TRACE(mode);
    const BoundedOutput ended =
        runBoundedOutput({child, mode}, mode == std::string("wait") ? 300ms : 30s, 1024);
    EXPECT_EQ(ended.Status, -1);
    EXPECT_EQ(ended.Output, "");
  }
  EXPECT_EQ(runBoundedOutput({utf8Of(c.dir / "fehlt.exe")}, 30s, 1024).Status, -1);
}

TEST(FindProgram, TakesOnlyAbsoluteFoldersOfTheSearchPath) {
  Copies c;
  const std::string there = c.copy("bin\\tool.exe");
  const std::string bin = utf8Of(c.dir / "bin");
  const std::string found = findProgram("tool.exe", "relativ;" + bin);
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(fs::equivalent(pathOf(found), pathOf(there))) << found;
  EXPECT_EQ(findProgram("tool.exe", "bin;;relativ"), "");
  EXPECT_EQ(findProgram("fehlt.exe", bin), "");
}

}  // namespace
}  // namespace pultwacht
