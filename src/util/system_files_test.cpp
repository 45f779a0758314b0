// The seam's calls for the files the system makes up (sysfs, /proc), a log that runs append
// to, a volume's space, a program on the search path and the device numbers of the mount
// table, against the real disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testsupport/fake_vendor.h"
#include "util/file_system.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

void put(const std::string& path, const std::string& bytes) {
  Expected<File> file = createFresh(path, Access::Owner);
  ASSERT_TRUE(file) << file.error().Message;
  ASSERT_TRUE(file->write(bytes));
  ASSERT_TRUE(file->close());
}

// "ok:<content>" or "<errno>:<the reason after the path>".
std::string outcome(const Expected<std::string>& got, const std::string& path) {
  if (got) return "ok:" + *got;
  const std::string lead = "Datei kann nicht gelesen werden: " + path + ": ";
  if (got.error().Message.rfind(lead, 0) != 0) return "message: " + got.error().Message;
  return std::to_string(got.error().Code) + ":" + got.error().Message.substr(lead.size());
}

// sysfs reports 4096 bytes for an attribute of two, /proc reports none at all: only the
// read may decide. A link is followed (/sys/class/block/* are links), a FIFO is refused
// without waiting for a writer.
TEST(ReadSystemFile, ReadsToTheEndWhateverTheSizeSaysAndOnlyRegularFiles) {
  TempDir dir;
  put(dir.file("ten"), "0123456789");
  ASSERT_EQ(::symlink("ten", dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::string notRegular = std::to_string(EINVAL) + ":" + std::string(kNotRegularFile);
  const struct {
    std::string Path;
    size_t Limit;
    std::string Want;
  } cases[] = {
      {dir.file("ten"), 10, "ok:0123456789"},
      {dir.file("ten"), 9, std::to_string(EFBIG) + ":größer als 9 Bytes"},
      {dir.file("link"), 10, "ok:0123456789"},
      {dir.file("fifo"), 10, notRegular},
      {"/dev/null", 10, notRegular},
      {dir.path(), 10, std::to_string(EISDIR) + ":" + systemErrorText(EISDIR)},
      {dir.file("missing"), 10, std::to_string(ENOENT) + ":" + systemErrorText(ENOENT)},
      {"/proc/self/status", 16, std::to_string(EFBIG) + ":größer als 16 Bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(readSystemFile(c.Path, c.Limit), c.Path), c.Want) << c.Path;

  Expected<std::string> status = readSystemFile("/proc/self/status", 1 << 16);
  ASSERT_TRUE(status) << status.error().Message;
  EXPECT_NE(status->find("\nPid:\t" + std::to_string(processId()) + "\n"), std::string::npos);
}

TEST(AppendToFile, CreatesThenAppendsAndNeverFollowsALink) {
  TempDir dir;
  const std::string log = dir.file("log");
  ASSERT_TRUE(appendToFile(log, "open /a\n"));
  ASSERT_TRUE(appendToFile(log, "reveal /b\n"));
  EXPECT_EQ(readFile(log).value_or("?"), "open /a\nreveal /b\n");

  put(dir.file("elsewhere"), "kept");
  ASSERT_EQ(::symlink("elsewhere", dir.file("link").c_str()), 0);
  Status linked = appendToFile(dir.file("link"), "x\n");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().Code, ELOOP);
  EXPECT_EQ(readFile(dir.file("elsewhere")).value_or("?"), "kept");

  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  Status fifo = appendToFile(dir.file("fifo"), "x\n");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Code, EINVAL);
}

TEST(SpaceOf, AnswersWhatTheSystemSaysForTheVolume) {
  TempDir dir;
  Expected<FolderSpace> space = spaceOf(dir.path());
  ASSERT_TRUE(space) << space.error().Message;
  struct statvfs st {};
  ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
  EXPECT_EQ(space->Total, static_cast<int64_t>(st.f_blocks * st.f_frsize));
  EXPECT_GT(space->Total, 0);
  EXPECT_LE(space->Available, space->Total);

  Expected<FolderSpace> missing = spaceOf(dir.file("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Kind, ErrorKind::NotFound);
}

TEST(IsRunnableFile, OnlyARegularFileWithTheRightToRun) {
  TempDir dir;
  put(dir.file("tool"), "#!/bin/sh\n");
  ASSERT_EQ(::chmod(dir.file("tool").c_str(), 0700), 0);
  put(dir.file("text"), "words");
  ASSERT_EQ(::symlink("tool", dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  EXPECT_TRUE(isRunnableFile(dir.file("tool")));
  EXPECT_TRUE(isRunnableFile(dir.file("link")));
  EXPECT_FALSE(isRunnableFile(dir.file("text")));
  EXPECT_FALSE(isRunnableFile(dir.file("folder")));
  EXPECT_FALSE(isRunnableFile(dir.file("missing")));
}

TEST(DeviceNumbersOf, SplitsTheDeviceAsTheMountTableWritesIt) {
  TempDir dir;
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  Expected<FileFacts> facts = examine(dir.path(), Follow::Yes);
  ASSERT_TRUE(facts);
  const DeviceNumbers got = deviceNumbersOf(facts->Id.Device);
  EXPECT_EQ(got.Major, major(st.st_dev));
  EXPECT_EQ(got.Minor, minor(st.st_dev));
  // A number with both halves above 8 bits, where the kernel's layout interleaves them.
  const dev_t wide = makedev(259, 65537);
  EXPECT_EQ(deviceNumbersOf(wide).Major, 259u);
  EXPECT_EQ(deviceNumbersOf(wide).Minor, 65537u);
}

}  // namespace
}  // namespace pultwacht
