#include "util/atomic_write.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "util/files.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;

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

  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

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
  EXPECT_EQ(slurp(target), "first version, longer than the second");

  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(writeFileAtomic(target, big).has_value());
  EXPECT_EQ(slurp(target), big);

  ASSERT_TRUE(writeFileAtomic(target, "").has_value());
  EXPECT_EQ(slurp(target), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"index.json"});
}

TEST_F(AtomicWriteTest, UsesModeAndSuffixAndReplacesAStaleTemporaryFile) {
  const std::string target = path("Pultwacht");
  // A leftover link under the temporary name must not be written through.
  const std::string victim = path("victim");
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, target + ".new");

  mode_t old = ::umask(022);
  Status st = writeFileAtomic(target, "#!/bin/sh\n", 0755, ".new");
  ::umask(old);
  ASSERT_TRUE(st.has_value()) << st.error().Message;

  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(slurp(target), "#!/bin/sh\n");
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_EQ(entries(), (std::vector<std::string>{"Pultwacht", "victim"}));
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
  EXPECT_EQ(slurp(path("file")), "x");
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
    out << "ok=" << st.has_value() << " code=" << (st ? 0 : st.error().Code)
        << " tmp=" << pathExists(target + ".tmp") << " target=" << readFile(target).value_or("?");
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
  EXPECT_EQ(got, "ok=0 code=" + std::to_string(ENOSPC) + " tmp=0 target=old");
}

}  // namespace
}  // namespace pultwacht
