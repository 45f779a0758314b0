/*
 * Tests the archive check and the download of a single file, from the HTTP answer to the finished
 * archive on disk. The first part feeds checkZip() built and deliberately damaged archives. The
 * rest runs downloadFile() against a fake vendor site with faults switched on, and looks at three
 * things together: the returned error, the number of requests at the direct and the forced
 * address, and what is left under the target, part, note and lock names. Forked children are used
 * where a test needs its own mounts, a second process or protection against a hang.
 */
#include "download/download.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include "testsupport/fake_vendor.h"
#include "testsupport/page_builder.h"
#include "testsupport/test_files.h"
#include "testsupport/zip_builder.h"
#include "util/files.h"
#include "util/json.h"

namespace pultwacht {
namespace {

using testkit::FakeVendor;
using testkit::readBytes;
using testkit::TempDir;
using testkit::writeBytes;

constexpr const char* kName = "grandMA3_stick_v2.2.1.1.zip";
constexpr int64_t kSize = 300 * 1024;  // the fake site's default archive size

// ---- checkZip -------------------------------------------------------------------------

using testkit::putLittleEndian;
using testkit::StoredZip;
using testkit::storedZipOfSize;
using testkit::Zip64;

// A file that cannot be opened comes back as a failed check, so callers have a single result to
// look at.
Status checkZipAt(const std::string& path) {
  auto file = ReadableFile::open(path);
  if (!file) return fail(file.error());
  return checkZip(*file);
}

TEST(CheckZip, SignatureFirstThenTheSizeFloor) {
  const std::string sig("PK\x03\x04", 4);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // nullptr: passes
  };
  // The signature is judged before the size, which the short inputs show: three bytes are reported
  // as no ZIP, while four correct ones are reported as too small. The floor is 102400 bytes and
  // inclusive, so a whole archive of exactly that size passes and one of 102399 bytes does not.
  // The HTML page is well above the floor and still fails on its first bytes.
  const Case cases[] = {
      {"empty file", "", kNotZipMessage},
      {"three bytes", sig.substr(0, 3), kNotZipMessage},
      {"signature only", sig, kTooSmallMessage},
      {"50,000 bytes", sig + std::string(50000 - 4, '\0'), kTooSmallMessage},
      {"one byte short", sig + std::string(102400 - 5, '\0'), kTooSmallMessage},
      {"a whole archive one byte short", storedZipOfSize(102400 - 1).bytes(), kTooSmallMessage},
      {"a whole archive of exactly 100 KiB", storedZipOfSize(102400).bytes(), nullptr},
      {"HTML page", "<!DOCTYPE html><html>" + std::string(200000, ' '), kNotZipMessage},
      {"end-of-directory record first", std::string("PK\x05\x06", 4) + std::string(200000, '\0'),
       kNotZipMessage},
  };
  TempDir dir;
  // Every case writes to the same path, so each one replaces the bytes of the one before.
  for (const Case& c : cases) {
    std::string path = dir.file("f.zip");
    writeBytes(path, c.bytes);
    Status s = checkZipAt(path);
    if (c.error) {
      ASSERT_FALSE(s) << c.what;
      EXPECT_EQ(s.error().Message, c.error) << c.what;
    } else {
      EXPECT_TRUE(s) << c.what << ": " << s.error().Message;
    }
  }
}

// A body without a length that stops early starts right and may be big enough; only the
// archive's end tells whether all of it is there.
TEST(CheckZip, TheEndOfTheFileMustCloseAWholeArchive) {
  constexpr size_t kTotal = 300 * 1024;
  const StoredZip plain = storedZipOfSize(kTotal);
  const StoredZip zip64 = storedZipOfSize(kTotal, Zip64::Records);
  const StoredZip commented = storedZipOfSize(kTotal, Zip64::No, "Kommentar");
  // Overwrites one little-endian field of an otherwise whole archive. The length stays the same,
  // so a case can fail only because of that field.
  auto changed = [](const StoredZip& z, uint64_t at, uint64_t value, int width) {
    std::string bytes = z.bytes();
    putLittleEndian(bytes, at, value, width);
    return bytes;
  };
  auto cut = [](const StoredZip& z, size_t bytes) {
    const std::string whole = z.bytes();
    return whole.substr(0, whole.size() - bytes);
  };
  // The end record holds the number of entries twice, for this part at offset 8 and for the whole
  // archive at offset 10. Both are changed together so that the two still agree and only the count
  // itself is wrong.
  auto entries = [](const StoredZip& z, uint64_t count) {
    std::string bytes = z.bytes();
    putLittleEndian(bytes, z.EndAt + 8, count, 2);
    putLittleEndian(bytes, z.EndAt + 10, count, 2);
    return bytes;
  };

  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
  };
  // The offsets are relative to the records at the archive's end. In the plain end record, 4 is
  // the part number, 12 the directory's size and 16 its position. In the zip64 end record the size
  // is at 40 and the position at 48, and the locator holds that record's position at 8. The plain
  // record is 22 bytes long without a comment, so cutting 22 removes exactly that record and
  // cutting 5 leaves a piece of it. 65535 is the most its 16-bit comment length can express.
  const Case cases[] = {
      {"a whole archive", plain.bytes(), true},
      {"a whole archive with a comment", commented.bytes(), true},
      {"the longest comment there can be",
       storedZipOfSize(kTotal, Zip64::No, std::string(65535, 'k')).bytes(), true},
      {"a whole archive with zip64 records", zip64.bytes(), true},
      {"cut before the end record", cut(plain, 22), false},
      {"cut inside the end record", cut(plain, 5), false},
      {"cut inside the comment", cut(commented, 3), false},
      {"cut in the data, far from the end", plain.bytes().substr(0, kTotal / 2), false},
      {"bytes after the end record", plain.bytes() + "x", false},
      {"directory offset past the end of the file", changed(plain, plain.EndAt + 16, kTotal + 10, 4), false},
      {"directory reaching into the end record", changed(plain, plain.EndAt + 12, 46 + 5 + 1, 4), false},
      {"directory offset at the local header", changed(plain, plain.EndAt + 16, 0, 4), false},
      {"no entries", entries(plain, 0), false},
      {"more entries than the directory can hold", entries(plain, 2), false},
      {"one part of a spanned archive", changed(plain, plain.EndAt + 4, 1, 2), false},
      {"zip64 marks without zip64 records", changed(plain, plain.EndAt + 16, 0xFFFFFFFF, 4), false},
      {"zip64 locator pointing past the end", changed(zip64, zip64.LocatorAt + 8, uint64_t{1} << 40, 8),
       false},
      {"zip64 locator pointing at the directory", changed(zip64, zip64.LocatorAt + 8, zip64.DirectoryAt, 8),
       false},
      {"zip64 record with the wrong signature", changed(zip64, zip64.Zip64EndAt, 0x06054b50, 4), false},
      {"zip64 directory offset past the end", changed(zip64, zip64.Zip64EndAt + 48, uint64_t{1} << 33, 8),
       false},
      {"zip64 directory size wrapping around", changed(zip64, zip64.Zip64EndAt + 40, ~uint64_t{0} - 10, 8),
       false},
      {"zip64 record cut away",
       zip64.bytes().substr(0, zip64.Zip64EndAt) + zip64.bytes().substr(zip64.LocatorAt), false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.file("f.zip");
    writeBytes(path, c.bytes);
    Status s = checkZipAt(path);
    if (c.whole) {
      EXPECT_TRUE(s) << s.error().Message;
    } else {
      // One kind and one message cover all the ways an archive can be incomplete.
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
      EXPECT_EQ(s.error().Message, kNoWholeZipMessage);
    }
  }
}

// ---- Download against the fake vendor site --------------------------------------------

class DownloadFromVendor : public ::testing::Test {
 protected:
  // The site keeps its faults and request counts between calls, so both are cleared before a test
  // relies on them.
  void SetUp() override {
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    vendor.get("/_fault?reset=1");
    vendor.get("/_stats?reset=1");
  }

  // Hands out a plain pointer to the fixture's client, which therefore has to live as long as the
  // returned site is in use.
  DownloadSite site() const { return DownloadSite{http.get(), VendorSite(vendor.baseUrl())}; }
  // The folder does not exist at first. Tests that put something into it beforehand have to create
  // it themselves.
  std::string folder() const { return dir.path() + "/downloads"; }

  // The token is made from the address and the name. A test that changes URL afterwards keeps the
  // token of the real address.
  FileInfo info(const std::string& name = kName) const {
    std::string url = vendor.baseUrl() + "/fileadmin/" + name;
    return FileInfo{url, name, testkit::makeToken(url, name)};
  }
  void fault(const std::string& query, const std::string& name = kName) {
    std::string reply = vendor.get("/_fault?name=" + name + "&" + query);
    // Fails the test when the site did not accept the fault. Otherwise a mistyped query would
    // leave the site healthy and the test would check the wrong thing.
    ASSERT_NE(reply.find("\"ok\": true"), std::string::npos) << query << ": " << reply;
  }
  // How often the site was asked for the archive at each address.
  std::pair<int, int> requests(const std::string& name = kName) const {
    Json stats = Json::parse(vendor.get("/_stats"));
    // The site lists an archive only after a request for it, so a missing entry counts as zero at
    // both addresses.
    if (!stats["files"].contains(name)) return {0, 0};
    return {stats["files"][name]["direct"].get<int>(), stats["files"][name]["forced"].get<int>()};
  }

  // Every run starts with an empty list of reports. The callback takes the lock because the cancel
  // test reads the list from a second thread while the transfer is running.
  Expected<std::string> run(const FileInfo& file, const CancelToken& token = CancelToken()) {
    reports.clear();
    return downloadFile(site(), token, file, folder(), [&](int64_t done, int64_t total) {
      std::lock_guard lock(reportsMu);
      reports.emplace_back(done, total);
    });
  }
  std::string target(const std::string& name = kName) const { return folder() + "/" + name; }

  FakeVendor vendor;
  std::unique_ptr<HttpClient> http = newCurlHttpClient();
  TempDir dir;
  std::mutex reportsMu;
  std::vector<std::pair<int64_t, int64_t>> reports;
};

TEST_F(DownloadFromVendor, FetchesTheDirectAddressIntoPlace) {
  auto path = run(info());
  ASSERT_TRUE(path) << path.error().Message;
  EXPECT_EQ(*path, target());
  EXPECT_FALSE(pathExists(target() + ".part"));
  std::string bytes = readBytes(target());
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), kSize);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  // The first number is the direct address and the second the forced endpoint: one good answer is
  // enough, and the second address is not asked.
  EXPECT_EQ(requests(), std::make_pair(1, 0));
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.front().first, 0) << "the first report comes with the first chunk";
  EXPECT_EQ(reports.back(), std::make_pair(kSize, kSize));
  // Equal neighbours are allowed, but the count must not go backwards.
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
}

TEST_F(DownloadFromVendor, AFailingDirectAddressFallsThroughToTheForcedEndpoint) {
  struct Case {
    const char* what;
    std::string fault;
  };
  // Each fault applies to the direct address only. Among them is a 206 that carries the whole
  // file, which is turned down for its status alone because the request did not ask for a part.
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
    // Faults and counts are cleared per case, so the numbers checked below belong to this case
    // alone.
    vendor.get("/_fault?reset=1");
    vendor.get("/_stats?reset=1");
    fault("where=direct&" + c.fault);
    auto path = run(info());
    ASSERT_TRUE(path) << path.error().Message;
    EXPECT_EQ(static_cast<int64_t>(readBytes(target()).size()), kSize);
    EXPECT_FALSE(pathExists(target() + ".part"));
    // libcurl asks once more on a fresh connection when a reused one dies without an
    // answer, so a dropped connection may count twice at the direct address.
    auto [direct, forced] = requests();
    EXPECT_GE(direct, 1);
    EXPECT_LE(direct, 2);
    EXPECT_EQ(forced, 1);
    ASSERT_FALSE(reports.empty());
    // The last report must come from the second attempt, which delivers the full 307200 bytes.
    EXPECT_EQ(reports.back(), std::make_pair(kSize, kSize));
    // Removed so that the next case cannot pass on the archive left by this one.
    removeFile(target());
  }
}

TEST_F(DownloadFromVendor, WhenBothAddressesFailTheSecondErrorIsReturnedAndTheOldFileStays) {
  struct Case {
    const char* what;
    std::string fault;
    std::string message;
    bool partKept;  // a body cut short stays, with its note, for the next download to continue
  };
  // The truncated body has to stay last. Its part file and note remain in the folder, and a case
  // after it would find something to continue instead of starting fresh.
  const Case cases[] = {
      {"404", "kind=status&arg=404", "Server antwortet mit Fehler 404", false},
      {"206", "kind=status&arg=206", "Server antwortet mit Fehler 206", false},
      {"HTML page with 200", "kind=html200", kNotZipMessage, false},
      {"ZIP under 100 KiB", "kind=small&arg=50000", kTooSmallMessage, false},
      {"truncated body", "kind=truncate", kIncompleteMessage, true},
  };
  makeDirs(dir.path() + "/downloads");
  // Stands for an earlier download under the same name. It must survive each failed attempt, which
  // it can only do if the new bytes go to the part file first.
  writeBytes(target(), "the archive from last week");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vendor.get("/_fault?reset=1");
    vendor.get("/_stats?reset=1");
    fault("where=both&" + c.fault);
    auto path = run(info());
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().Message, c.message);
    // Each address is asked exactly once; there is no further round after the second failure.
    EXPECT_EQ(requests(), std::make_pair(1, 1));
    EXPECT_EQ(pathExists(target() + ".part"), c.partKept);
    EXPECT_EQ(pathExists(target() + ".part.json"), c.partKept);
    EXPECT_EQ(readBytes(target()), "the archive from last week");
  }
}

TEST_F(DownloadFromVendor, ADroppedConnectionIsTheClientsError) {
  // The connection ends before any body arrives, so there is no byte to report and no part file
  // worth keeping.
  fault("where=both&kind=drop");
  auto path = run(info());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::Network);
  EXPECT_TRUE(reports.empty()) << "no body, no progress";
  EXPECT_FALSE(pathExists(target() + ".part"));
}

TEST_F(DownloadFromVendor, WithoutContentLengthTheTotalIsMinusOneAndTheFileIsAccepted) {
  // With no length announced, nothing can be compared with the byte count. The archive's own end
  // record then shows that the body is whole, and the direct address is enough.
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
    // Only the address is replaced. The token still belongs to the real one, so the forced
    // endpoint can deliver the file.
    FileInfo file = info();
    file.URL = bad;
    auto path = run(file);
    ASSERT_TRUE(path) << path.error().Message;
    // The direct address must show no request at all: a bad address is skipped, not tried and
    // given up.
    EXPECT_EQ(requests(), std::make_pair(0, 1));
    EXPECT_EQ(static_cast<int64_t>(readBytes(target()).size()), kSize);
    removeFile(target());
  }
}

TEST_F(DownloadFromVendor, CancellingAStalledTransferStopsAtOnceWithoutTheSecondAddress) {
  // The server sends the first 65536 bytes and then holds the connection open, so only the cancel
  // can end the transfer soon.
  fault("where=direct&kind=stall&arg=65536");
  CancelSource source;
  // Waits for the first report in 500 steps of 10 ms, about five seconds at most. It then cancels
  // in any case, so the test ends even if the body never starts.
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
  // Joined before the first ASSERT: leaving the test with the thread still joinable would end the
  // whole program.
  canceller.join();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::Cancelled);
  EXPECT_FALSE(reports.empty()) << "the stall should have sent its first bytes";
  EXPECT_FALSE(pathExists(target() + ".part"));
  // A cancel is not a failed address, so the forced endpoint must not be tried after it.
  EXPECT_EQ(requests(), std::make_pair(1, 0));
  EXPECT_LT(took, std::chrono::seconds(5)) << "cancel must not wait for the stalled server";
}

TEST_F(DownloadFromVendor, AFailedRenameDeletesThePartFileAndTriesTheForcedEndpointInFull) {
  // A folder with content under the target name makes every rename fail.
  makeDirs(target() + "/inside");
  // Both transfers succeed here and only the last step fails, so the second address cannot help
  // and the rename error is what comes back.
  auto path = run(info());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::FileSystem);
  EXPECT_NE(path.error().Message.find("umbenannt"), std::string::npos) << path.error().Message;
  EXPECT_EQ(requests(), std::make_pair(1, 1));
  int finals = 0;
  // Counts the reports that show the complete file. Each attempt contributes one, which proves
  // that the second one loaded everything again instead of reusing the first one's bytes.
  for (auto r : reports) finals += r == std::make_pair(kSize, kSize);
  EXPECT_EQ(finals, 2) << "both attempts ran to the end";
  EXPECT_FALSE(pathExists(target() + ".part"));
  EXPECT_TRUE(pathExists(target() + "/inside"));
}

TEST_F(DownloadFromVendor, AFolderThatCannotBeMadeStopsBeforeAnyRequest) {
  writeBytes(dir.file("plain"), "x");
  // The parent of the wanted folder is a plain file, so no folder can be created below it. An
  // empty progress callback is allowed.
  auto path = downloadFile(site(), CancelToken(), info(), dir.file("plain") + "/sub", nullptr);
  ASSERT_FALSE(path);
  // Only the beginning is compared, because the system's own reason follows it.
  EXPECT_EQ(path.error().Message.rfind("Ordner kann nicht angelegt werden: ", 0), 0u) << path.error().Message;
  EXPECT_EQ(requests(), std::make_pair(0, 0));
}

// A full disk: a private 1 MiB tmpfs as the download folder. Needs root and mount
// namespaces; runs in a forked child so the mount never reaches the rest of the system.
TEST_F(DownloadFromVendor, AFullDiskEndsInAnErrorWithThePartFileGoneAndTheOldFileKept) {
  vendor.get("/_fault?reset=1");
  // Bigger than the file system, so both attempts run out of space.
  std::string bigName = "grandMA3_onPC_win_v2.2.1.1.zip";
  // The archive is 4 MiB and the file system 1 MiB, so the space runs out in the middle of the
  // body, long before the final checks.
  FakeVendor big({"--size", bigName + "=4M"});
  ASSERT_TRUE(big.running());
  std::string url = big.baseUrl() + "/fileadmin/" + bigName;
  FileInfo file{url, bigName, testkit::makeToken(url, bigName)};
  std::string small = dir.path() + "/small";
  makeDirs(small);

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipeFds[0]);
    // Sends the child's result through the pipe and leaves with _exit(), which runs neither
    // destructors nor exit handlers. The child would otherwise go on to take down objects it
    // inherited from the test process.
    auto report = [&](const std::string& text, int code) {
      (void)!write(pipeFds[1], text.data(), text.size());
      _exit(code);
    };
    // The new namespace alone is not enough where mounts are shared. Making the whole tree private
    // first keeps the tmpfs out of the parent's view.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
      report("no mount namespace here", 77);
    std::string bigTarget = small + "/" + bigName;
    // Written after the mount, because the tmpfs hides whatever the folder held before.
    writeBytes(bigTarget, "old archive");
    // A client of its own: nothing the parent's connections carry is shared with the child.
    std::unique_ptr<HttpClient> client = newCurlHttpClient();
    auto path = downloadFile(DownloadSite{client.get(), VendorSite(big.baseUrl())}, CancelToken(), file,
                             small, nullptr);
    std::ostringstream out;
    // Three parts, one per line: the message, whether the part file is there, and the target's
    // content. The parent reads them back in this order.
    out << (path ? std::string("OK") : path.error().Message) << "\n"
        << (pathExists(bigTarget + ".part") ? "part" : "nopart") << "\n"
        << readBytes(bigTarget);
    report(out.str(), 0);
  }
  // The parent has to close its own writing end, or the read loop below would wait for an end of
  // input that cannot come.
  close(pipeFds[1]);
  std::string text;
  char buf[512];
  // Reads until the child is gone and only then waits for it, so the child cannot get stuck on a
  // full pipe.
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // 77 is the child's sign that it may not mount here. The test is then skipped, not failed.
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

// ---- what stands at the part file's name ----------------------------------------------

TEST_F(DownloadFromVendor, APlantedPartFileIsNeverFollowed) {
  // symlink() and link() take the same arguments, so a case can carry the function that plants its
  // link.
  struct Case {
    const char* what;
    int (*plant)(const char* outside, const char* part);
    bool outsideExists;
  };
  const Case cases[] = {
      {"a link to another file", &::symlink, true},
      {"a link to a name that does not exist yet", &::symlink, false},
      {"a hard link to another file", &::link, true},
  };
  ASSERT_TRUE(makeDirs(folder()));
  const std::string outside = dir.file("outside.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)removeFile(outside);
    // In the second case the file is left out, so the link points to nothing. A download that
    // followed it would create the file, and that is what the check further down looks for.
    if (c.outsideExists) writeBytes(outside, "precious content of another file");
    ASSERT_EQ(c.plant(outside.c_str(), (target() + ".part").c_str()), 0);

    auto path = run(info());
    ASSERT_TRUE(path) << path.error().Message;
    if (c.outsideExists)
      EXPECT_TRUE(readBytes(outside) == "precious content of another file")
          << "the other file was written to";
    else
      EXPECT_FALSE(pathExists(outside)) << "the link was followed to create its target";
    struct stat st {};
    // lstat() looks at the name itself. With stat() a link to a regular file would pass as a
    // regular file.
    ASSERT_EQ(::lstat(target().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the archive must be a file of its own, not a link";
    // A count of 1 rules out that the archive still shares its data with the planted hard link.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(static_cast<int64_t>(st.st_size), kSize);
    EXPECT_FALSE(pathExists(target() + ".part"));
    // The next case plants its own link and must find no archive from this one.
    ASSERT_TRUE(removeFile(target()));
  }
}

// Runs `body` in a forked child and returns what it returned, or nothing when the child did
// not end within `limit`; it is killed then, so a download that hangs fails the test
// instead of hanging it.
std::optional<std::string> runInChild(const std::function<std::string()>& body, std::chrono::seconds limit) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    // The child keeps only the writing end. The end of input that the parent waits for comes when
    // this end closes as the child exits.
    close(fds[0]);
    std::string out = body();
    (void)!write(fds[1], out.data(), out.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ended) {
    // The remaining time is worked out anew in every round, so the limit covers the whole run and
    // not each wait. With 60 seconds allowed and 45 gone, poll() waits for 15 at most.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    // A signal can interrupt the wait without anything being wrong; the loop then starts over with
    // the time still left.
    if (ready < 0 && errno == EINTR) continue;
    // Zero means the time is up and a negative value is a real error. Both leave `ended` false, so
    // the child is killed below.
    if (ready <= 0) break;
    char buf[512];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0)
      text.append(buf, static_cast<size_t>(n));
    else
      ended = true;
  }
  close(fds[0]);
  if (!ended) kill(pid, SIGKILL);
  // Collects the child in both cases, ended or killed, so that no zombie process is left behind.
  waitpid(pid, nullptr, 0);
  if (!ended) return std::nullopt;
  return text;
}

TEST_F(DownloadFromVendor, AFifoAtThePartNameDoesNotHoldTheDownloadUp) {
  // A site of its own for the child, so it reuses no connection of this process.
  FakeVendor own;
  ASSERT_TRUE(own.running());
  std::string url = own.baseUrl() + "/fileadmin/" + kName;
  FileInfo file{url, kName, testkit::makeToken(url, kName)};
  ASSERT_TRUE(makeDirs(folder()));
  // Opening a FIFO for writing normally blocks until somebody reads from it. Nobody does here, so
  // a download that simply opened the part name would wait forever.
  ASSERT_EQ(::mkfifo((target() + ".part").c_str(), 0600), 0);

  auto out = runInChild(
      [&] {
        std::unique_ptr<HttpClient> client = newCurlHttpClient();
        auto path = downloadFile(DownloadSite{client.get(), VendorSite(own.baseUrl())}, CancelToken(), file,
                                 folder(), nullptr);
        return path ? std::string("OK") : path.error().Message;
      },
      std::chrono::seconds(60));
  // An empty optional means that the child was killed at the limit, which is different from a
  // download that ended with an error.
  ASSERT_TRUE(out) << "the download hung on the FIFO";
  EXPECT_EQ(*out, "OK");
  struct stat st {};
  ASSERT_EQ(::lstat(target().c_str(), &st), 0);
  // The FIFO must have been replaced and not written to: the archive at the end is a regular file.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(static_cast<int64_t>(st.st_size), kSize);
  EXPECT_FALSE(pathExists(target() + ".part"));
}

TEST_F(DownloadFromVendor, AFolderAtThePartNameIsAClearErrorAndTheOldFileStays) {
  // Creates the folder at the part name together with something inside it, so that even an attempt
  // to remove it as an empty folder would fail.
  ASSERT_TRUE(makeDirs(target() + ".part/inside"));
  writeBytes(target(), "the archive from last week");
  auto path = run(info());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::FileSystem);
  EXPECT_EQ(
      path.error().Message,
      "Temporäre Datei kann nicht angelegt werden, an ihrer Stelle steht ein Ordner: " + target() + ".part");
  // The folder blocks both attempts alike, yet the forced endpoint is still asked before the error
  // is returned.
  EXPECT_EQ(requests(), std::make_pair(1, 1));
  EXPECT_EQ(readBytes(target()), "the archive from last week");
  EXPECT_TRUE(pathExists(target() + ".part/inside")) << "a folder of the user's is never removed";
}

// ---- one download per file ------------------------------------------------------------

TEST_F(DownloadFromVendor, ASecondDownloadOfTheSameFileIsTurnedAwayWhileTheFirstCompletes) {
  const std::string otherName = "grandMA3_onPC_win_v2.2.1.1.zip";
  // The first download stops in its first progress report, in the middle of its body with
  // the part file open, until the test lets it go on.
  std::promise<void> started;
  std::promise<void> goOn;
  std::shared_future<void> gate = goOn.get_future().share();
  // Only the first report finds this true and stops at the gate. Later reports pass straight
  // through.
  std::atomic<bool> firstReport{true};
  auto firstRun = std::async(std::launch::async, [&] {
    auto path = downloadFile(site(), CancelToken(), info(), folder(), [&](int64_t, int64_t) {
      if (firstReport.exchange(false)) {
        started.set_value();
        gate.wait();
      }
    });
    if (firstReport.exchange(false)) started.set_value();  // ended without a single report
    return path;
  });
  // From here on the first download is known to hold its claim, so the outcome does not depend on
  // timing.
  started.get_future().wait();

  auto second = downloadFile(site(), CancelToken(), info(), folder(), nullptr);
  auto other = downloadFile(site(), CancelToken(), info(otherName), folder(), nullptr);
  // The gate is opened before any ASSERT. If the test returned with it closed, the destructor of
  // the future from std::async would wait forever for the first download.
  goOn.set_value();
  auto first = firstRun.get();

  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(second.error().Message, "Es läuft bereits ein Download.");
  // The single request belongs to the first download. The claim is taken before the network is
  // used, so the second one is turned away unseen by the site.
  EXPECT_EQ(requests(), std::make_pair(1, 0)) << "the second download must not even ask";
  EXPECT_TRUE(other) << "another file of the same folder is not held up: " << other.error().Message;

  ASSERT_TRUE(first) << first.error().Message;
  EXPECT_EQ(static_cast<int64_t>(readBytes(target()).size()), kSize);
  EXPECT_TRUE(checkZipAt(target())) << "the first download's archive must be whole";
  EXPECT_FALSE(pathExists(target() + ".part"));
}

TEST_F(DownloadFromVendor, ADownloadInAnotherProcessTurnsThisOneAway) {
  ASSERT_TRUE(makeDirs(folder()));
  // Two pipes keep the processes in step: the child uses `held` to say that it has the claim, and
  // the parent closes `letGo` to let it end.
  int held[2], letGo[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(letGo), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(held[0]);
    // The child has to drop its copy of the writing end. As long as it held one itself, its read
    // below would not notice that the parent closed the other.
    close(letGo[1]);
    auto claim = TargetLock::acquire(folder(), kName);
    std::string word = claim ? std::string("held") : "failed: " + claim.error().Message;
    (void)!write(held[1], word.data(), word.size());
    close(held[1]);
    char c;
    // Blocks until the parent closes its end. No data is sent; the end of input is the signal.
    while (read(letGo[0], &c, 1) > 0) {
    }
    // Leaves without running the claim's destructor, so the claim has to disappear with the
    // process, just as it would after a crash.
    _exit(0);
  }
  close(held[1]);
  close(letGo[0]);
  std::string word;
  char buf[256];
  // Returns only when the child has closed its end, and it does that after trying for the claim.
  // The download below therefore meets a claim that is already taken.
  for (ssize_t n; (n = read(held[0], buf, sizeof buf)) > 0;) word.append(buf, static_cast<size_t>(n));
  close(held[0]);

  auto busy = run(info());
  close(letGo[1]);  // the child ends, and its claim with it
  waitpid(pid, nullptr, 0);

  // Checked only now, after the child has been collected, so a failure here leaves no process
  // behind. The word shows whether the child really had the claim.
  ASSERT_EQ(word, "held");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(busy.error().Message, "Es läuft bereits ein Download.");
  EXPECT_EQ(requests(), std::make_pair(0, 0));
  // With the other process gone, the same download must go through without any cleaning up by
  // hand.
  auto after = run(info());
  EXPECT_TRUE(after) << after.error().Message;
}

TEST_F(DownloadFromVendor, TheClaimIsReleasedOnEveryWayOut) {
  struct Case {
    const char* what;
    std::string fault;  // empty: none
    bool cancel;
    bool succeeds;
  };
  const Case cases[] = {
      {"finished", "", false, true},
      {"both addresses failed", "where=both&kind=status&arg=404", false, false},
      {"both bodies cut short", "where=both&kind=truncate", false, false},
      {"cancelled", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vendor.get("/_fault?reset=1");
    if (!c.fault.empty()) fault(c.fault);
    CancelSource source;
    // The stop is requested before the download starts, so this case covers the way out with a
    // token that is already cancelled.
    if (c.cancel) source.request_stop();
    auto path = run(info(), CancelToken(source.get_token()));
    EXPECT_EQ(static_cast<bool>(path), c.succeeds);
    EXPECT_FALSE(pathExists(target() + ".lock")) << "the lock file goes with the claim";
    // Taking the claim again is the real proof, since a lock could still be held after its file is
    // gone. This claim ends with the loop's round and does not disturb the next case.
    auto claim = TargetLock::acquire(folder(), kName);
    EXPECT_TRUE(claim) << claim.error().Message;
  }
}

TEST_F(DownloadFromVendor, AClaimThatCannotBeMadeStopsBeforeAnyRequest) {
  ASSERT_TRUE(makeDirs(folder()));
  // The link's target does not exist. Opening the lock file through the link would create it, and
  // the last check makes sure that this did not happen.
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), (target() + ".lock").c_str()), 0);
  auto path = run(info());
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::FileSystem);
  EXPECT_EQ(requests(), std::make_pair(0, 0));
  EXPECT_FALSE(pathExists(target()));
  EXPECT_FALSE(pathExists(dir.file("elsewhere"))) << "the link at the lock file's name is never followed";
}

// ---- a short answer without a length --------------------------------------------------

// Answers every request with status 200 and no length, sends the first bytes of `body` and
// ends cleanly: a server that closed early without ever saying how much it would send.
class EarlyClosingServer : public HttpClient {
 public:
  explicit EarlyClosingServer(std::string body) : body_(std::move(body)) {}
  Status get(const std::string& url, const CancelToken&, const HttpHandlers& handlers) override {
    // Keeps the addresses in the order they were asked, so a test can count the attempts without a
    // real site.
    urls.push_back(url);
    HttpHead head;
    head.Status = 200;  // and no length
    // An error from a handler ends the transfer and is passed on, so downloadFile() can stop this
    // client at the head or at any chunk.
    if (Status s = handlers.OnHead(head); !s) return s;
    constexpr size_t kChunk = 16 * 1024;
    // Sends pieces of 16 KiB, with the last one shorter where needed: 307200 bytes make 18 full
    // pieces and one of 12288.
    for (size_t at = 0; at < body_.size(); at += kChunk)
      if (Status s = handlers.OnData(std::string_view(body_).substr(at, kChunk)); !s) return s;
    // Reports success even for a cut body. The transfer itself gives no hint, so only the check of
    // the file can find what is missing.
    return {};
  }
  std::vector<std::string> urls;

 private:
  std::string body_;
};

TEST_F(DownloadFromVendor, AShortAnswerWithoutALengthIsNeverSavedAsFinished) {
  // Loads the genuine archive once from the fake site. The limit of 1 MiB leaves ample room for
  // its 300 KiB.
  auto whole = httpGetText(*http, info().URL, CancelToken(), 1 << 20);
  ASSERT_TRUE(whole) << whole.error().Message;
  ASSERT_EQ(static_cast<int64_t>(whole->Body.size()), kSize);

  struct Case {
    const char* what;
    size_t missing;  // bytes missing at the end
  };
  // 22 bytes are exactly the end record. The last case leaves kMinArchiveSize + 1 bytes, so the
  // size floor cannot be what rejects it and the missing end has to be noticed.
  const Case cases[] = {
      {"all of it", 0},
      {"all but the last byte", 1},
      {"all but the end record", 22},
      {"the first half", static_cast<size_t>(kSize / 2)},
      {"just over the size floor", static_cast<size_t>(kSize - kMinArchiveSize - 1)},
  };
  ASSERT_TRUE(makeDirs(folder()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, because the first one succeeds and replaces it.
    writeBytes(target(), "the archive from last week");
    const std::string body = whole->Body.substr(0, whole->Body.size() - c.missing);
    EarlyClosingServer server(body);
    auto path = downloadFile(DownloadSite{&server, VendorSite(vendor.baseUrl())}, CancelToken(), info(),
                             folder(), nullptr);
    EXPECT_FALSE(pathExists(target() + ".part"));
    if (c.missing == 0) {
      ASSERT_TRUE(path) << path.error().Message;
      EXPECT_EQ(server.urls.size(), 1u);
      EXPECT_TRUE(readBytes(target()) == whole->Body) << "the archive must be the body, byte for byte";
    } else {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().Message, kNoWholeZipMessage);
      // The same server object answers for both addresses, so the second attempt gets the same cut
      // body and fails in the same way.
      EXPECT_EQ(server.urls.size(), 2u) << "the forced-download endpoint is tried as well";
      EXPECT_EQ(readBytes(target()), "the archive from last week");
    }
  }
}

// A 200 whose chunked body never ends and announces no length: stopped at the free space
// of the folder or the ceiling, whichever is smaller, before more is written; nothing is
// left of it, and the old archive stays.
TEST_F(DownloadFromVendor, AnEndlessBodyWithoutALengthStopsAtTheFreeSpaceOrTheCeiling) {
  constexpr int64_t MiB = 1024 * 1024;
  struct Case {
    const char* what;
    int64_t ceiling;
    std::optional<int64_t> free;  // what the folder has free; nullopt: the space is unknown
    int64_t limit;
    std::string message;
  };
  // The limit is the smaller of the two numbers: 1 MiB with 8 MiB free, or 1.5 MiB when the free
  // space is below the ceiling. If the space cannot be found out, the ceiling alone applies and
  // the download is not refused for that reason. The message names whichever of the two was
  // reached.
  const Case cases[] = {
      {"the ceiling below the free space", MiB, 8 * MiB, MiB,
       "Der Server sendet ohne angekündigte Länge mehr als 1,0 MiB – größer ist kein Paket"},
      {"the space unknown", 2 * MiB, std::nullopt, 2 * MiB,
       "Der Server sendet ohne angekündigte Länge mehr als 2,0 MiB – größer ist kein Paket"},
      {"the free space below the ceiling", kMaxUnannouncedBody, 3 * MiB / 2, 3 * MiB / 2,
       "Der Server sendet ohne angekündigte Länge mehr Daten, als im Download-Ordner Platz ist (frei: 1,5 "
       "MiB)"},
  };
  ASSERT_TRUE(makeDirs(folder()));
  writeBytes(target(), "the archive from last week");
  fault("where=both&kind=endless");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> asked;
    DownloadSite limited = site();
    limited.UnannouncedCeiling = c.ceiling;
    // Replaces the real query for free space, so the limits do not depend on the machine's disk,
    // and notes which folder was asked about.
    limited.Space = [&](const std::string& at) -> Expected<FolderSpace> {
      asked.push_back(at);
      if (!c.free) return fail(ErrorKind::FileSystem, "unbekannt");
      return FolderSpace{64 * MiB, *c.free};
    };
    int64_t most = 0;
    // Keeps the highest count ever reported over both attempts. One chunk counted past the limit
    // would already show up here.
    auto path = downloadFile(limited, CancelToken(), info(), folder(),
                             [&](int64_t done, int64_t) { most = std::max(most, done); });
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().Message, c.message);
    EXPECT_EQ(netFailure(path.error()), NetFailure::TooLarge);
    EXPECT_LE(most, c.limit) << "nothing past the limit was counted, let alone written";
    // The space is asked for again at the second address, since the first attempt may have changed
    // what is free.
    EXPECT_EQ(asked, (std::vector<std::string>{folder(), folder()}))
        << "the download folder, once per address";
    EXPECT_FALSE(pathExists(target() + ".part"));
    EXPECT_FALSE(pathExists(target() + ".part.json"));
    EXPECT_EQ(readBytes(target()), "the archive from last week");
  }
}

}  // namespace
}  // namespace pultwacht
