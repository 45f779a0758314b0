#include "util/atomic_write.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/faulty_files.h"
#include "testsupport/test_files.h"
#include "util/files.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
using testkit::readBytes;

class AtomicWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("pw-atomic-") + info->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Only the target may be left in the folder: no temporary file after success or failure.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(AtomicWriteTest, CreatesAndReplacesTheTarget) {
  const std::string target = path("index.json");
  ASSERT_TRUE(writeFileAtomic(target, "first version, longer than the second").has_value());
  EXPECT_EQ(readBytes(target), "first version, longer than the second");

  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(writeFileAtomic(target, big).has_value());
  EXPECT_EQ(readBytes(target), big);

  ASSERT_TRUE(writeFileAtomic(target, "").has_value());
  EXPECT_EQ(readBytes(target), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"index.json"});
}

TEST_F(AtomicWriteTest, UsesModeAndLeavesWhatLiesUnderOtherTemporaryNamesAlone) {
  const std::string target = path("Pultwacht");
  // Links under the names earlier versions used for their temporary files must be neither
  // written through nor removed.
  const std::string victim = path("victim");
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, target + ".new");
  fs::create_symlink(victim, target + ".tmp");

  mode_t old = ::umask(022);
  Status st = writeFileAtomic(target, "#!/bin/sh\n", Access::Runnable);
  ::umask(old);
  ASSERT_TRUE(st.has_value()) << st.error().Message;

  struct stat info {};
  ASSERT_EQ(::lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(readBytes(target), "#!/bin/sh\n");
  EXPECT_EQ(readBytes(victim), "keep");
  EXPECT_TRUE(fs::is_symlink(target + ".tmp"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"Pultwacht", "Pultwacht.new", "Pultwacht.tmp", "victim"}));
}

TEST_F(AtomicWriteTest, TemporaryNamesDifferForEveryCall) {
  const std::string target = path("index.json");
  const std::string lead = target + ".tmp-" + std::to_string(::getpid()) + "-";
  const std::string a = uniqueTempName(target, 0);
  const std::string b = uniqueTempName(target, 0);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with(lead)) << a;
  EXPECT_TRUE(b.starts_with(lead)) << b;
}

// Whatever already lies under the name a write tries, a planted link above all, is neither
// followed nor removed: the write moves on to the next name.
TEST_F(AtomicWriteTest, PlantedLinkAtTheTemporaryNameIsNotFollowed) {
  const std::string target = path("settings.json");
  const std::string victim = path("victim");
  std::ofstream(victim) << "keep";
  fs::create_directories(path("elsewhere"));
  const std::string planted = target + ".planted";
  const std::string fresh = target + ".fresh";
  struct Case {
    std::string LinkTo;
    std::string Label;
  };
  const Case cases[] = {
      {victim, "link to an existing file"},
      {path("elsewhere/created-if-followed"), "dangling link"},
  };
  for (const Case& c : cases) {
    fs::remove(planted);
    fs::create_symlink(c.LinkTo, planted);
    std::vector<int> attempts;
    TempNamer names = [&](const std::string& t, int attempt) {
      attempts.push_back(attempt);
      return attempt == 0 ? planted : (t == target ? fresh : "<wrong target>");
    };
    Status st = writeFileAtomic(target, "new content", Access::Readable, AtLink::Replace, names);
    ASSERT_TRUE(st.has_value()) << c.Label << ": " << st.error().Message;
    EXPECT_EQ(attempts, (std::vector<int>{0, 1})) << c.Label;
    EXPECT_EQ(readBytes(target), "new content") << c.Label;
    EXPECT_EQ(readBytes(victim), "keep") << c.Label;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("elsewhere/created-if-followed")))) << c.Label;
    EXPECT_TRUE(fs::is_symlink(planted)) << c.Label;
    EXPECT_FALSE(fs::exists(fs::symlink_status(fresh))) << c.Label;
  }

  // Every name taken: the write gives up without touching anything.
  Status st = writeFileAtomic(target, "newer content", Access::Readable, AtLink::Replace,
                              [&](const std::string&, int) { return planted; });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Code, EEXIST);
  EXPECT_EQ(readBytes(target), "new content");
  EXPECT_EQ(readBytes(victim), "keep");
}

// Two writers of one path: each renames only its own, finished temporary file, so a reader
// always finds one of the two contents whole, and no write fails for the other's sake.
TEST_F(AtomicWriteTest, RacingWritersNeverRenameEachOthersUnfinishedFile) {
  const std::string target = path("index.json");
  const std::string contents[2] = {"A" + std::string(128 * 1024, 'a'), "B" + std::string(96 * 1024, 'b')};
  constexpr int kRounds = 200;
  std::atomic<int> writersLeft{2};
  int failures[2] = {0, 0};
  std::string firstFailure[2];
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        Status st = writeFileAtomic(target, contents[w]);
        if (!st && failures[w]++ == 0) firstFailure[w] = st.error().Message;
      }
      --writersLeft;
    });
  }
  int reads = 0, mixed = 0;
  size_t mixedSize = 0;
  while (writersLeft > 0) {
    auto got = readFile(target);
    if (!got) continue;  // not written yet
    ++reads;
    if (*got != contents[0] && *got != contents[1] && mixed++ == 0) mixedSize = got->size();
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures[0], 0) << firstFailure[0];
  EXPECT_EQ(failures[1], 0) << firstFailure[1];
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads; the first had " << mixedSize << " bytes";
  const std::string last = readBytes(target);
  EXPECT_TRUE(last == contents[0] || last == contents[1]);
  EXPECT_EQ(entries(), std::vector<std::string>{"index.json"});
}

// Written through, the link (or chain of links) stays and the file it ends at is replaced;
// the temporary file lies beside that file.
TEST_F(AtomicWriteTest, WriteThroughReplacesTheLinksFinalTarget) {
  fs::create_directories(path("real"));
  fs::create_directories(path("cfg"));
  struct Case {
    std::vector<std::pair<std::string, std::string>> Links;  // link name, text
    std::string Final;                                       // what gets the content
  };
  const Case cases[] = {
      {{{"cfg/one.json", "../real/one.json"}}, "real/one.json"},
      {{{"cfg/chain.json", path("cfg/middle")}, {"cfg/middle", "../real/chain.json"}}, "real/chain.json"},
      {{{"cfg/dangling.json", "../real/created.json"}}, "real/created.json"},  // the target is created
  };
  for (const Case& c : cases) {
    for (const auto& [name, text] : c.Links) fs::create_symlink(text, path(name));
    if (c.Final != "real/created.json") std::ofstream(path(c.Final)) << "old";
    const std::string at = path(c.Links.front().first);
    Status st = writeFileAtomic(at, "through", Access::Readable, AtLink::WriteThrough);
    ASSERT_TRUE(st.has_value()) << at << ": " << st.error().Message;
    for (const auto& [name, text] : c.Links) {
      EXPECT_TRUE(fs::is_symlink(path(name))) << name;
      EXPECT_EQ(fs::read_symlink(path(name)).string(), text) << name;
    }
    EXPECT_EQ(readBytes(path(c.Final)), "through") << at;
  }
  std::vector<std::string> real;
  for (const auto& e : fs::directory_iterator(path("real"))) real.push_back(e.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"chain.json", "created.json", "one.json"}))
      << "no temporary file left";
}

TEST_F(AtomicWriteTest, ReplaceSwapsTheLinkItselfAndALoopIsAnError) {
  std::ofstream(path("target")) << "old";
  fs::create_symlink("target", path("link"));
  ASSERT_TRUE(writeFileAtomic(path("link"), "new", Access::Readable, AtLink::Replace).has_value());
  EXPECT_FALSE(fs::is_symlink(path("link")));
  EXPECT_EQ(readBytes(path("link")), "new");
  EXPECT_EQ(readBytes(path("target")), "old");

  fs::create_symlink("loop-b", path("loop-a"));
  fs::create_symlink("loop-a", path("loop-b"));
  Status st = writeFileAtomic(path("loop-a"), "x", Access::Readable, AtLink::WriteThrough);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Code, ELOOP);
  EXPECT_EQ(st.error().Message,
            "Datei kann nicht geschrieben werden: " + path("loop-a") + ": " + systemErrorText(ELOOP));
  EXPECT_TRUE(fs::is_symlink(path("loop-a")));
}

TEST_F(AtomicWriteTest, FailureLeavesNoTemporaryFileAndTheTargetUntouched) {
  std::ofstream(path("file")) << "x";
  fs::create_directories(path("folder/inner"));
  struct Case {
    std::string Target;
    int Errno;
  };
  const Case cases[] = {
      {path("file/settings.json"), ENOTDIR},  // the parent is a file: nothing can be created
      {path("missing/settings.json"), ENOENT},
      {path("folder"), EISDIR},  // written fine, but the rename onto a folder fails
  };
  for (const auto& c : cases) {
    Status st = writeFileAtomic(c.Target, "new content");
    ASSERT_FALSE(st.has_value()) << c.Target;
    EXPECT_EQ(st.error().Kind, ErrorKind::FileSystem);
    EXPECT_EQ(st.error().Code, c.Errno) << c.Target;
    EXPECT_EQ(st.error().Message,
              "Datei kann nicht geschrieben werden: " + c.Target + ": " + systemErrorText(c.Errno));
  }
  EXPECT_EQ(readBytes(path("file")), "x");
  EXPECT_TRUE(fs::is_directory(path("folder/inner")));
  EXPECT_EQ(entries(), (std::vector<std::string>{"file", "folder"}));
}

// A full disk shows up only on write, fsync or close, after the temporary file exists:
// the cleanup must still run. A 64 KiB tmpfs in a private mount namespace stands in for
// the full disk; this needs root (or user namespaces) and is skipped otherwise.
TEST_F(AtomicWriteTest, FullDiskKeepsTheOldFile) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string mountDir = path("small");
  fs::create_directories(mountDir);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: report on the pipe, never return into the test runner.
    ::close(fds[0]);
    auto report = [&](const std::string& text) {
      (void)!::write(fds[1], text.data(), text.size());
      ::_exit(0);
    };
    if (::unshare(CLONE_NEWNS) != 0) report(std::string("skip unshare: ") + std::strerror(errno));
    // Keep the mount below from propagating back into the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      report(std::string("skip private: ") + std::strerror(errno));
    if (::mount("tmpfs", mountDir.c_str(), "tmpfs", 0, "size=64k") != 0)
      report(std::string("skip mount: ") + std::strerror(errno));

    const std::string target = mountDir + "/einstellungen.json";
    if (!writeFileAtomic(target, "old").has_value()) report("fail: small write failed");
    Status st = writeFileAtomic(target, std::string(256 * 1024, 'n'));
    std::ostringstream out;
    int others = 0;
    for (const auto& e : fs::directory_iterator(mountDir)) others += e.path().string() != target;
    out << "ok=" << st.has_value() << " code=" << (st ? 0 : st.error().Code) << " others=" << others
        << " target=" << readFile(target).value_or("?");
    report(out.str());
  }

  ::close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << got;
  if (got.starts_with("skip")) GTEST_SKIP() << got;
  EXPECT_EQ(got, "ok=0 code=" + std::to_string(ENOSPC) + " others=0 target=old");
}

// The same cleanup without a private mount: a file system that fills up after a few bytes,
// failing in write, and one that writes in short pieces, which must still land whole.
TEST_F(AtomicWriteTest, FakedFullDiskAndShortWrites) {
  const std::string target = path("einstellungen.json");
  ASSERT_TRUE(writeFileAtomic(target, "old").has_value());
  const std::string content(100000, 'n');
  struct Case {
    const char* Label;
    size_t MaxWrite;
    int64_t FailAfter;
    bool Written;
  };
  const Case cases[] = {
      {"full at once", 1 << 20, 0, false},
      {"full part way", 4096, 10000, false},
      {"short writes", 333, -1, true},
  };
  for (const Case& c : cases) {
    FaultyFiles files;
    files.MaxWrite = c.MaxWrite;
    files.FailAfter = c.FailAfter;
    Status st = writeFileAtomic(target, content, Access::Readable, AtLink::Replace, uniqueTempName, files);
    EXPECT_EQ(st.has_value(), c.Written) << c.Label;
    if (c.Written) {
      EXPECT_EQ(readBytes(target), content) << c.Label;
      EXPECT_GT(files.WriteCalls, 300) << c.Label;  // the loop went on after each short write
      ASSERT_TRUE(writeFileAtomic(target, "old").has_value());
    } else {
      EXPECT_EQ(st.error().Code, ENOSPC) << c.Label;
      EXPECT_EQ(st.error().Message,
                "Datei kann nicht geschrieben werden: " + target + ": " + systemErrorText(ENOSPC))
          << c.Label;
      EXPECT_EQ(readBytes(target), "old") << c.Label;
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"einstellungen.json"}) << c.Label;
  }
}

}  // namespace
}  // namespace pultwacht
