// Writers killed half-way and writers at the same time: the group must always hold a whole
// index and whole archives, and a push must wait while a rebuild holds the group.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "stapelo/stapelo.h"
#include "stapelo/test_fixture.h"
#include "testsupport/in_child.h"

namespace pultwacht {
namespace {

using testkit::archiveBytes;
using testkit::namesIn;
using testkit::readBytes;
using testkit::sha256Of;
using testkit::StapeloTest;
using testkit::stickName;

namespace fs = std::filesystem;

// A moment on the clock every process of the machine shares.
int64_t monotonicNanos() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

class GroupWritersTest : public StapeloTest {
 protected:
  struct Source {
    std::string Version;
    std::string Path;
    int64_t Size;
    std::string SHA256;
  };

  Source source(const std::string& version, size_t size) {
    const std::string path = download(version, size);
    return Source{version, path, static_cast<int64_t>(size), sha256Of(archiveBytes(version, size))};
  }

  // Everything Stapelo could see in the group right now must be whole. Returns "" or what
  // is wrong.
  std::string checkGroup(const std::map<std::string, Source>& sources) const {
    std::string problems;
    const std::string indexPath = group + "/" + kIndexFileName;
    if (fs::exists(indexPath)) {
      const std::string text = readBytes(indexPath);
      nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
      if (doc.is_discarded()) return "index is no valid JSON: " + text;
      if (doc.value("schema", 0) != 1) problems += "index schema is not 1; ";
      if (!doc.contains("versions") || !doc["versions"].is_array())
        return problems + "index without versions";
      for (const auto& v : doc["versions"]) {
        auto it = sources.find(v.value("file", ""));
        if (it == sources.end()) {
          problems += "unknown entry " + v.dump() + "; ";
          continue;
        }
        if (v.value("size", int64_t{-1}) != it->second.Size || v.value("sha256", "") != it->second.SHA256)
          problems += "entry with a wrong size or checksum: " + v.dump() + "; ";
      }
    }
    for (const std::string& name : namesIn(group)) {
      auto it = sources.find(name);
      if (it == sources.end()) continue;  // the index, part files and temporary files
      Expected<std::string> sum = fileSHA256(group + "/" + name);
      if (!sum || *sum != it->second.SHA256)
        problems += "partial archive under its final name: " + name + "; ";
    }
    return problems;
  }
};

TEST_F(GroupWritersTest, AWriterKilledAnywhereLeavesAWholeIndexAndWholeArchives) {
  std::map<std::string, Source> sources;
  std::vector<Source> order;
  const std::vector<std::pair<std::string, size_t>> versions = {
      {"2.0.0.0", 3 << 20}, {"2.1.0.0", (5 << 20) + 3}, {"2.2.0.0", 2 << 20}, {"2.3.0.0", (4 << 20) + 1}};
  for (const auto& [version, size] : versions) {
    Source s = source(version, size);
    sources[stickName(version)] = s;
    order.push_back(s);
  }
  ASSERT_TRUE(makeDirs(group));
  place.Hash = {};  // the child has no business with the fixture's counters
  place.Pause = {};

  std::mt19937 random(20240501);
  int interrupted = 0;
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    const unsigned seed = static_cast<unsigned>(random());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(60);
      std::mt19937 steps(seed);
      for (;;) {
        const Source& s = order[steps() % order.size()];
        switch (steps() % 4) {
          case 0:
            // Gone by hand, so the next push copies again instead of finding the same size.
            ::unlink((group + "/" + stickName(s.Version)).c_str());
            (void)pushToStapelo(place, s.Path, s.Version);
            break;
          case 1:
            (void)pushToStapelo(place, s.Path, s.Version);
            break;
          case 2:
            (void)pushOldToStapelo(place, s.Path);
            break;
          default:
            (void)rebuildStapeloIndex(place, group);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": the writer died early";
    for (const std::string& name : namesIn(group))
      if (name.ends_with(".part") || name.find(".tmp") != std::string::npos) ++interrupted;
    ASSERT_EQ(checkGroup(sources), "") << "round " << round;
  }
  std::cout << "[          ] " << interrupted << " of " << kRounds
            << " kills left a part or temporary file\n";

  // The next writer clears what the killed ones left, and the index says what lies there.
  ASSERT_TRUE(rebuildStapeloIndex(place, group));
  std::vector<std::string> archives;
  for (const std::string& name : namesIn(group)) {
    EXPECT_TRUE(sources.count(name) || name == kIndexFileName) << "left behind: " << name;
    if (sources.count(name)) archives.push_back(name);
  }
  std::vector<std::string> indexed = indexedFiles();
  std::sort(indexed.begin(), indexed.end());
  EXPECT_EQ(indexed, archives);
  EXPECT_EQ(checkGroup(sources), "");
}

TEST_F(GroupWritersTest, TheArchiveAndTheIndexNeverGoMissingWhileReplaced) {
  // Stapelo reads the folder whenever it likes; a reader here looks as often as it can
  // while the archive is replaced again and again (two sizes, so each push copies).
  const std::vector<std::string> sources = {download("2.0.0.0", 4096), tmp.file("b/" + stickName("2.0.0.0"))};
  ASSERT_TRUE(makeDirs(tmp.file("b")));
  testkit::writeBytes(sources[1], archiveBytes("b", 8192));
  ASSERT_TRUE(pushToStapelo(place, sources[0], "2.0.0.0"));
  const std::string archive = group + "/" + stickName("2.0.0.0");
  const std::string indexPath = group + "/" + kIndexFileName;

  std::atomic<bool> done{false};
  std::atomic<int> missing{0};
  std::atomic<long> looks{0};
  std::thread reader([&] {
    while (!done) {
      if (!testkit::exists(archive) || !testkit::exists(indexPath)) ++missing;
      ++looks;
    }
  });
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(pushToStapelo(place, sources[i % 2], "2.0.0.0"));
  done = true;
  reader.join();
  EXPECT_EQ(missing, 0) << "of " << looks << " looks";
}

TEST_F(GroupWritersTest, APushWaitsForARebuildInAnotherThread) {
  const Source old = source("2.0.0.0", 1 << 20);
  ASSERT_TRUE(makeDirs(group));
  fs::copy_file(old.Path, group + "/" + stickName("2.0.0.0"));  // not indexed: the rebuild reads it
  const Source fresh = source("2.1.0.0", 1 << 20);

  std::atomic<bool> inside{false};
  std::atomic<int64_t> rebuildLeaves{0};
  StapeloPlace slow = place;
  slow.Hash = [&](const std::string& path) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Expected<std::string> sum = fileSHA256(path);
    rebuildLeaves = monotonicNanos();
    return sum;
  };
  std::thread rebuilder([&] { EXPECT_TRUE(rebuildStapeloIndex(slow, group)); });
  while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(pushToStapelo(place, fresh.Path, "2.1.0.0"));
  const int64_t pushDone = monotonicNanos();
  rebuilder.join();

  EXPECT_GT(pushDone, rebuildLeaves.load()) << "the push finished while the rebuild held the group";
  EXPECT_EQ(indexedFiles(), (std::vector<std::string>{stickName("2.1.0.0"), stickName("2.0.0.0")}))
      << "the rebuild's index overwrote the push's";
  EXPECT_EQ(index().Latest, "2.1.0.0");
}

TEST_F(GroupWritersTest, APushWaitsForARebuildInAnotherProcess) {
  const Source old = source("2.0.0.0", 1 << 20);
  ASSERT_TRUE(makeDirs(group));
  fs::copy_file(old.Path, group + "/" + stickName("2.0.0.0"));
  const Source fresh = source("2.1.0.0", 1 << 20);

  // The pushing process starts first (fork copies no lock of ours) and waits for the word.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  StapeloPlace plain = place;
  plain.Hash = {};
  int reportFd = -1;
  const pid_t pusher = testkit::startChild(
      [&]() -> std::string {
        ::close(go[1]);
        char c = 0;
        if (::read(go[0], &c, 1) != 1) return "no word";
        Status s = pushToStapelo(plain, fresh.Path, "2.1.0.0");
        if (!s) return "push failed: " + s.error().Message;
        return std::to_string(monotonicNanos());
      },
      reportFd);
  ASSERT_GT(pusher, 0);
  ::close(go[0]);

  int64_t rebuildLeaves = 0;
  StapeloPlace slow = place;
  slow.Hash = [&](const std::string& path) {
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Expected<std::string> sum = fileSHA256(path);
    rebuildLeaves = monotonicNanos();
    return sum;
  };
  EXPECT_TRUE(rebuildStapeloIndex(slow, group));
  ::close(go[1]);
  const std::string report = testkit::finishChild(pusher, reportFd);
  ASSERT_FALSE(report.empty());
  ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(report[0]))) << report;
  EXPECT_GT(std::stoll(report), rebuildLeaves) << "the other process pushed while the rebuild held the group";
  EXPECT_EQ(indexedFiles(), (std::vector<std::string>{stickName("2.1.0.0"), stickName("2.0.0.0")}));
  EXPECT_EQ(index().Latest, "2.1.0.0");
}

TEST_F(GroupWritersTest, TheGroupLockIsHeldUntilReleased) {
  ASSERT_TRUE(makeDirs(group));
  // The other process starts before the lock is taken (a forked copy of a held mutex would
  // never be released) and asks for it on the word.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  int fd = -1;
  const pid_t child = testkit::startChild(
      [&]() -> std::string {
        ::close(go[1]);
        char c = 0;
        if (::read(go[0], &c, 1) != 1) return "no word";
        Expected<GroupLock> lock = GroupLock::acquire(group);
        return lock ? std::to_string(monotonicNanos()) : lock.error().Message;
      },
      fd);
  ASSERT_GT(child, 0);
  ::close(go[0]);
  std::optional<Expected<GroupLock>> held;
  held.emplace(GroupLock::acquire(group));
  ASSERT_TRUE(*held);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int64_t released = monotonicNanos();
  held.reset();
  const std::string report = testkit::finishChild(child, fd);
  ASSERT_TRUE(!report.empty() && std::isdigit(static_cast<unsigned char>(report[0]))) << report;
  EXPECT_GT(std::stoll(report), released);

  // A group folder that is not there cannot be locked, and says so.
  fs::remove_all(group);
  Expected<GroupLock> refused = GroupLock::acquire(group);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Kind, ErrorKind::NotFound);
  EXPECT_TRUE(refused.error().Message.starts_with(kGroupLockLead + group)) << refused.error().Message;
}

}  // namespace
}  // namespace pultwacht
