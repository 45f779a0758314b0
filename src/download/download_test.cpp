#include "download/download.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/fake_vendor.h"
#include "testsupport/page_builder.h"
#include "util/files.h"
#include "util/json.h"

namespace pultwacht {
namespace {

using testing::FakeVendor;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kName = "grandMA3_stick_v2.2.1.1.zip";
constexpr int64_t kSize = 300 * 1024;  // the fake site's default archive size

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string contentOf(const std::string& path) {
  auto text = readFile(path);
  return text ? *text : std::string("<unreadable>");
}

// ---- progressWriter -------------------------------------------------------------------

std::chrono::steady_clock::time_point fakeNow;
std::chrono::steady_clock::time_point readFakeNow() {
  return fakeNow;
}

TEST(ProgressWriter, ReportsTheFirstChunkThenAtMostEvery150ms) {
  using std::chrono::milliseconds;
  fakeNow = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  std::vector<std::pair<int64_t, int64_t>> reports;
  progressWriter w;
  w.total = 1000;
  w.fn = [&](int64_t done, int64_t total) { reports.emplace_back(done, total); };
  w.now = &readFakeNow;

  // (time since start in ms, chunk size, whether this chunk reports)
  struct Step {
    int ms;
    size_t bytes;
    bool reports;
  };
  const Step steps[] = {
      {0, 10, true},     // the first chunk always reports
      {100, 10, false},  // within 150 ms of the last report
      {150, 10, false},  // exactly 150 ms is not "more than"
      {151, 10, true},  {200, 10, false}, {400, 10, true},
  };
  size_t expected = 0;
  int64_t done = 0;
  for (const Step& s : steps) {
    fakeNow = std::chrono::steady_clock::time_point(std::chrono::hours(1)) + milliseconds(s.ms);
    EXPECT_EQ(w.Write(std::string(s.bytes, 'x')), s.bytes);
    done += static_cast<int64_t>(s.bytes);
    if (s.reports) ++expected;
    ASSERT_EQ(reports.size(), expected) << "at " << s.ms << " ms";
    if (s.reports) {
      EXPECT_EQ(reports.back(), std::make_pair(done, int64_t{1000}));
    }
  }
  EXPECT_EQ(w.done, 60);
}

// ---- checkZip -------------------------------------------------------------------------

TEST(CheckZip, SignatureFirstThenTheSizeFloor) {
  const std::string sig("PK\x03\x04", 4);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // nullptr: passes
  };
  const Case cases[] = {
      {"empty file", "", kNotZipMessage},
      {"three bytes", sig.substr(0, 3), kNotZipMessage},
      {"signature only", sig, kTooSmallMessage},
      {"50,000 bytes", sig + std::string(50000 - 4, '\0'), kTooSmallMessage},
      {"one byte short", sig + std::string(102400 - 5, '\0'), kTooSmallMessage},
      {"exactly 100 KiB", sig + std::string(102400 - 4, '\0'), nullptr},
      {"HTML page", "<!DOCTYPE html><html>" + std::string(200000, ' '), kNotZipMessage},
      {"end-of-directory record first", std::string("PK\x05\x06", 4) + std::string(200000, '\0'),
       kNotZipMessage},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string path = dir.file("f.zip");
    writeBytes(path, c.bytes);
    Status s = checkZip(path);
    if (c.error) {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().Message, c.error) << c.what;
    } else {
      EXPECT_TRUE(s) << c.what << ": " << s.error().Message;
    }
  }
}

TEST(CheckZip, AMissingFileIsTheSystemsError) {
  TempDir dir;
  Status s = checkZip(dir.file("none.zip"));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::NotFound);
}

// ---- Download against the fake vendor site --------------------------------------------

class DownloadFromVendor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    vendor.get("/_fault?reset=1");
    vendor.get("/_stats?reset=1");
    setenv("PULTWACHT_VENDOR_URL", vendor.baseUrl().c_str(), 1);
  }

  FileInfo info(const std::string& name = kName) const {
    std::string url = vendor.baseUrl() + "/fileadmin/" + name;
    return FileInfo{url, name, testing::makeToken(url, name)};
  }
  void fault(const std::string& query) {
    std::string reply = vendor.get("/_fault?name=" + std::string(kName) + "&" + query);
    ASSERT_NE(reply.find("\"ok\": true"), std::string::npos) << query << ": " << reply;
  }
  // How often the site was asked for the archive at each address.
  std::pair<int, int> requests() const {
    Json stats = Json::parse(vendor.get("/_stats"));
    if (!stats["files"].contains(kName)) return {0, 0};
    return {stats["files"][kName]["direct"].get<int>(), stats["files"][kName]["forced"].get<int>()};
  }

  Expected<std::string> run(const FileInfo& file, const CancelToken& token = CancelToken()) {
    reports.clear();
    return Download(token, file, dir.path() + "/downloads", [&](int64_t done, int64_t total) {
      std::lock_guard lock(reportsMu);
      reports.emplace_back(done, total);
    });
  }
  std::string target() const { return dir.path() + "/downloads/" + kName; }

  FakeVendor vendor;
  ScopedEnv vendorUrl{"PULTWACHT_VENDOR_URL", nullptr};
  TempDir dir;
  std::mutex reportsMu;
  std::vector<std::pair<int64_t, int64_t>> reports;
};

TEST_F(DownloadFromVendor, FetchesTheDirectAddressIntoPlace) {
  auto path = run(info());
  ASSERT_TRUE(path) << path.error().Message;
  EXPECT_EQ(*path, target());
  EXPECT_FALSE(pathExists(target() + ".part"));
  std::string bytes = contentOf(target());
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), kSize);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_EQ(requests(), std::make_pair(1, 0));
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.front().first, 0) << "the first report comes with the first chunk";
  EXPECT_EQ(reports.back(), std::make_pair(kSize, kSize));
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
}

TEST_F(DownloadFromVendor, AFailingDirectAddressFallsThroughToTheForcedEndpoint) {
  struct Case {
    const char* what;
    std::string fault;
  };
  const Case cases[] = {
      {"404", "kind=status&arg=404"},
      {"206 with the whole file", "kind=status&arg=206"},
      {"HTML page with 200", "kind=html200"},
      {"ZIP under 100 KiB", "kind=small"},
      {"truncated body", "kind=truncate"},
      {"dropped connection", "kind=drop"},
      {"redirect to file://", "kind=redirect&to=file:///etc/passwd"},
      {"redirect to ftp://", "kind=redirect&to=ftp://127.0.0.1/x.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vendor.get("/_fault?reset=1");
    vendor.get("/_stats?reset=1");
    fault("where=direct&" + c.fault);
    auto path = run(info());
    ASSERT_TRUE(path) << path.error().Message;
    EXPECT_EQ(static_cast<int64_t>(contentOf(target()).size()), kSize);
    EXPECT_FALSE(pathExists(target() + ".part"));
    // libcurl asks once more on a fresh connection when a reused one dies without an
    // answer, so a dropped connection may count twice at the direct address.
    auto [direct, forced] = requests();
    EXPECT_GE(direct, 1);
    EXPECT_LE(direct, 2);
    EXPECT_EQ(forced, 1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(kSize, kSize));
    removeFile(target());
  }
}

TEST_F(DownloadFromVendor, WhenBothAddressesFailTheSecondErrorIsReturnedAndTheOldFileStays) {
  struct Case {
    const char* what;
    std::string fault;
    std::string message;
  };
  const Case cases[] = {
      {"404", "kind=status&arg=404", "Server antwortet mit Fehler 404"},
      {"206", "kind=status&arg=206", "Server antwortet mit Fehler 206"},
      {"HTML page with 200", "kind=html200", kNotZipMessage},
      {"ZIP under 100 KiB", "kind=small&arg=50000", kTooSmallMessage},
      {"truncated body", "kind=truncate", kIncompleteMessage},
  };
  makeDirs(dir.path() + "/downloads");
  writeBytes(target(), "the archive from last week");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vendor.get("/_fault?reset=1");
    vendor.get("/_stats?reset=1");
    fault("where=both&" + c.fault);
    auto path = run(info());
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().Message, c.message);
    EXPECT_EQ(requests(), std::make_pair(1, 1));
    EXPECT_FALSE(pathExists(target() + ".part"));
    EXPECT_EQ(contentOf(target()), "the archive from last week");
  }
}

TEST_F(DownloadFromVendor, ADroppedConnectionIsTheClientsError) {
  fault("where=both&kind=drop");
  auto path = run(info());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::Network);
  EXPECT_TRUE(reports.empty()) << "no body, no progress";
  EXPECT_FALSE(pathExists(target() + ".part"));
}

TEST_F(DownloadFromVendor, WithoutContentLengthTheTotalIsMinusOneAndTheFileIsAccepted) {
  fault("where=both&kind=nolength");
  auto path = run(info());
  ASSERT_TRUE(path) << path.error().Message;
  EXPECT_EQ(requests(), std::make_pair(1, 0));
  ASSERT_FALSE(reports.empty());
  for (auto [done, total] : reports) EXPECT_EQ(total, -1);
  EXPECT_EQ(reports.back().first, kSize);
}

TEST_F(DownloadFromVendor, AnAddressThatIsNoWebAddressIsNeverFetched) {
  // Without a scheme the site itself would answer, had the address been fetched.
  const std::string hostOnly = vendor.baseUrl().substr(std::string("http://").size()) + "/fileadmin/" + kName;
  for (const std::string& bad :
       {std::string("fileadmin/") + kName, hostOnly, std::string("file:///etc/passwd"),
        std::string("ftp://127.0.0.1/x.zip"), std::string()}) {
    SCOPED_TRACE(bad);
    vendor.get("/_stats?reset=1");
    FileInfo file = info();
    file.URL = bad;
    auto path = run(file);
    ASSERT_TRUE(path) << path.error().Message;
    EXPECT_EQ(requests(), std::make_pair(0, 1));
    EXPECT_EQ(static_cast<int64_t>(contentOf(target()).size()), kSize);
    removeFile(target());
  }
}

TEST_F(DownloadFromVendor, CancellingAStalledTransferStopsAtOnceWithoutTheSecondAddress) {
  fault("where=direct&kind=stall&arg=65536");
  CancelSource source;
  std::thread canceller([&] {
    // Cancel once the body has started, so the part file exists when we stop.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(reportsMu);
        if (!reports.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    source.request_stop();
  });
  auto started = std::chrono::steady_clock::now();
  auto path = run(info(), CancelToken(source.get_token()));
  auto took = std::chrono::steady_clock::now() - started;
  canceller.join();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::Cancelled);
  EXPECT_FALSE(reports.empty()) << "the stall should have sent its first bytes";
  EXPECT_FALSE(pathExists(target() + ".part"));
  EXPECT_EQ(requests(), std::make_pair(1, 0));
  EXPECT_LT(took, std::chrono::seconds(5)) << "cancel must not wait for the stalled server";
}

TEST_F(DownloadFromVendor, AFailedRenameDeletesThePartFileAndTriesTheForcedEndpointInFull) {
  // A folder with content under the target name makes every rename fail.
  makeDirs(target() + "/inside");
  auto path = run(info());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::FileSystem);
  EXPECT_NE(path.error().Message.find("umbenannt"), std::string::npos) << path.error().Message;
  EXPECT_EQ(requests(), std::make_pair(1, 1));
  int finals = 0;
  for (auto r : reports) finals += r == std::make_pair(kSize, kSize);
  EXPECT_EQ(finals, 2) << "both attempts ran to the end";
  EXPECT_FALSE(pathExists(target() + ".part"));
  EXPECT_TRUE(pathExists(target() + "/inside"));
}

TEST_F(DownloadFromVendor, AFolderThatCannotBeMadeStopsBeforeAnyRequest) {
  writeBytes(dir.file("plain"), "x");
  auto path = Download(CancelToken(), info(), dir.file("plain") + "/sub", nullptr);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Message.rfind("Ordner kann nicht angelegt werden: ", 0), 0u) << path.error().Message;
  EXPECT_EQ(requests(), std::make_pair(0, 0));
}

// A full disk: a private 1 MiB tmpfs as the download folder. Needs root and mount
// namespaces; runs in a forked child so the mount never reaches the rest of the system.
TEST_F(DownloadFromVendor, AFullDiskEndsInAnErrorWithThePartFileGoneAndTheOldFileKept) {
  vendor.get("/_fault?reset=1");
  // Bigger than the file system, so both attempts run out of space.
  std::string bigName = "grandMA3_onPC_win_v2.2.1.1.zip";
  FakeVendor big({"--size", bigName + "=4M"});
  ASSERT_TRUE(big.running());
  setenv("PULTWACHT_VENDOR_URL", big.baseUrl().c_str(), 1);
  std::string url = big.baseUrl() + "/fileadmin/" + bigName;
  FileInfo file{url, bigName, testing::makeToken(url, bigName)};
  std::string folder = dir.path() + "/small";
  makeDirs(folder);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeFds[0]);
    auto report = [&](const std::string& text, int code) {
      (void)!write(pipeFds[1], text.data(), text.size());
      _exit(code);
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
      report("no mount namespace here", 77);
    std::string target = folder + "/" + bigName;
    writeBytes(target, "old archive");
    auto path = Download(CancelToken(), file, folder, nullptr);
    std::ostringstream out;
    out << (path ? std::string("OK") : path.error().Message) << "\n"
        << (pathExists(target + ".part") ? "part" : "nopart") << "\n"
        << contentOf(target);
    report(out.str(), 0);
  }
  close(pipeFds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << text;
  std::istringstream in(text);
  std::string message, part, content;
  std::getline(in, message);
  std::getline(in, part);
  std::getline(in, content);
  EXPECT_NE(message.find("Datei kann nicht geschrieben werden"), std::string::npos) << message;
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_EQ(part, "nopart");
  EXPECT_EQ(content, "old archive");
}

}  // namespace
}  // namespace pultwacht
