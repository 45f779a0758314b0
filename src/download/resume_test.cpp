// A download the network cut off continues where it stopped, and only then: against the
// fake vendor site over loopback, with the real libcurl client.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "download/archive_check.h"
#include "download/download.h"
#include "download/resume_note.h"
#include "testsupport/child_test.h"
#include "testsupport/fake_vendor.h"
#include "testsupport/page_builder.h"
#include "testsupport/test_files.h"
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
constexpr int64_t kCut = 100000;       // where the first transfer is cut off

// Public throughout: the planting cases below reach into the fixture from lambdas.
class Resume : public ::testing::Test {
 public:
  // A fatal failure in SetUp keeps the test body from running, so no test works against a site
  // that is not there.
  void SetUp() override { ASSERT_TRUE(vendor.running()) << "fake vendor site did not start"; }

  // The token is made from the same address and name that the request uses, so the two must change
  // together.
  FileInfo info() const {
    std::string url = vendor.baseUrl() + "/fileadmin/" + kName;
    return FileInfo{url, kName, testkit::makeToken(url, kName)};
  }
  // Sets one fault at the site and insists on its \"ok\", so a mistyped query fails here and not
  // as a puzzling result later. As a void helper its ASSERT leaves only this function.
  void fault(const std::string& query) {
    std::string reply = vendor.get("/_fault?name=" + std::string(kName) + "&" + query);
    ASSERT_NE(reply.find("\"ok\": true"), std::string::npos) << query << ": " << reply;
  }
  // Reading also resets the counters, so each call covers only what happened since the one before.
  Json stats() { return Json::parse(vendor.get("/_stats?reset=1")); }
  // The file bytes the site sent since the last stats(): its count holds the control
  // answers too, a few hundred bytes each, never a whole file.
  void expectSent(const Json& s, int64_t bytes) {
    const int64_t sent = s["bodyBytes"].get<int64_t>();
    EXPECT_GE(sent, bytes);
    EXPECT_LT(sent, bytes + 4096) << "more than the rest went over the wire";
  }
  // A file that was never asked for has no entry in the counters; that counts as 0.
  int directRequests(const Json& s) const {
    return s["files"].contains(kName) ? s["files"][kName]["direct"].get<int>() : 0;
  }

  std::string folder() const { return dir.path() + "/downloads"; }
  std::string target() const { return folder() + "/" + kName; }
  std::string part() const { return target() + ".part"; }
  std::string note() const { return notePath(part()); }

  // Runs one download into folder() and records what it reports. The old records are cleared
  // first, so resumedFrom afterwards tells about this run alone.
  Expected<std::string> run(const CancelToken& token = CancelToken()) {
    {
      // A canceller thread may already be watching the reports.
      std::lock_guard lock(mu);
      resumedFrom.reset();
      reports.clear();
    }
    DownloadReports r;
    // The lock is needed because the cancel test reads `reports` from another thread while the
    // download runs.
    r.Progress = [&](int64_t done, int64_t total) {
      std::lock_guard lock(mu);
      reports.emplace_back(done, total);
    };
    r.Resumed = [&](int64_t from, int64_t total) {
      std::lock_guard lock(mu);
      resumedFrom = std::make_pair(from, total);
    };
    return downloadFile(DownloadSite{http.get(), VendorSite(vendor.baseUrl())}, token, info(), folder(), r);
  }

  // A first download cut off after kCut bytes at the direct address; the forced endpoint
  // then drops the connection, so the part stays as it is. Faults and counters are clear
  // afterwards.
  void cutFirstDownload() {
    // Clears faults left by an earlier case, so that the two set below are the only ones.
    vendor.get("/_fault?reset=1");
    fault("where=direct&kind=truncate&arg=" + std::to_string(kCut) + "&times=1");
    fault("where=forced&kind=drop");
    auto first = run();
    vendor.get("/_fault?reset=1");
    ASSERT_FALSE(first);
    ASSERT_EQ(first.error().Kind, ErrorKind::Network) << first.error().Message;
    // The tests build on a part of exactly kCut bytes, so a setup that went differently stops
    // here.
    ASSERT_EQ(readBytes(part()).size(), static_cast<size_t>(kCut));
    ASSERT_TRUE(readNote(note()));
    // Read only to reset the counters; the next stats() then shows the continuing download alone.
    stats();
  }

  // The archive as the site serves it, in one piece.
  std::string whole() {
    // The limit of 1 MiB leaves ample room for the 307200 bytes of the archive.
    auto body = httpGetText(*http, info().URL, CancelToken(), 1 << 20);
    EXPECT_TRUE(body) << body.error().Message;
    // This transfer must not count towards what a test measures later.
    vendor.get("/_stats?reset=1");
    return body ? body->Body : std::string();
  }

  FakeVendor vendor;
  std::unique_ptr<HttpClient> http = newCurlHttpClient(HttpOptions{std::chrono::milliseconds(500)});
  TempDir dir;
  // Guards `reports` and `resumedFrom` while a download runs; once run() has returned and other
  // threads are joined, the tests read them without it.
  std::mutex mu;
  std::vector<std::pair<int64_t, int64_t>> reports;
  std::optional<std::pair<int64_t, int64_t>> resumedFrom;
};

// ---- what is kept when a transfer ends early ------------------------------------------

TEST_F(Resume, ATransferTheNetworkEndsKeepsItsPartAndANoteOfTheFile) {
  struct Case {
    const char* what;
    std::string fault;  // at the direct address; the forced endpoint drops the connection
  };
  const Case cases[] = {
      {"a short body", "kind=truncate&arg=100000"},
      {"silence after some bytes", "kind=stall&arg=100000"},
  };
  // Fetched before the first fault is set, as a fault would damage the reference copy.
  const std::string bytes = whole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vendor.get("/_fault?reset=1");
    (void)removeFile(part());
    (void)removeFile(note());
    fault("where=direct&times=1&" + c.fault);
    fault("where=forced&kind=drop");
    auto first = run();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().Kind, ErrorKind::Network);
    // The forced endpoint's dropped connection is what the user hears of last.
    EXPECT_EQ(netFailure(first.error()), NetFailure::NothingReceived) << first.error().Message;
    EXPECT_FALSE(pathExists(target()));
    // Compared inside EXPECT_TRUE so that a mismatch does not print 100000 binary bytes.
    EXPECT_TRUE(readBytes(part()) == bytes.substr(0, kCut)) << "the part holds the bytes that came";
    std::optional<ResumeNote> kept = readNote(note());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Address, info().URL);
    // The note holds the whole file's length, 307200, not the 100000 bytes that arrived.
    EXPECT_EQ(kept->Total, kSize);
    EXPECT_EQ(kept->LastModified, "Tue, 14 Nov 2023 12:00:00 GMT");
    EXPECT_FALSE(kept->ETag.empty());
  }
}

TEST_F(Resume, TheNextDownloadAsksOnlyForTheRestAndChecksTheWholeArchive) {
  const std::string bytes = whole();
  cutFirstDownload();
  auto second = run();
  ASSERT_TRUE(second) << second.error().Message;
  EXPECT_TRUE(readBytes(target()) == bytes) << "the archive must be the file, byte for byte";
  EXPECT_FALSE(pathExists(part()));
  EXPECT_FALSE(pathExists(note()));
  ASSERT_TRUE(resumedFrom);
  // Continued from 100000 of 307200: the position is the length of the part, the total that of the
  // whole file.
  EXPECT_EQ(*resumedFrom, std::make_pair(kCut, kSize));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), std::make_pair(kCut, kSize)) << "the progress starts at the part";
  EXPECT_EQ(reports.back(), std::make_pair(kSize, kSize));
  Json s = stats();
  // Only 307200 - 100000 = 207200 bytes may come; a whole file would exceed the margin of 4096 by
  // far.
  expectSent(s, kSize - kCut);
  EXPECT_EQ(directRequests(s), 1);
}

TEST_F(Resume, WithinOneDownloadTheForcedEndpointContinuesWhatTheDirectAddressBegan) {
  const std::string bytes = whole();
  // Only the direct address gets a fault, so the second attempt within the same download can
  // succeed.
  fault("where=direct&kind=truncate&arg=" + std::to_string(kCut) + "&times=1");
  auto path = run();
  ASSERT_TRUE(path) << path.error().Message;
  EXPECT_TRUE(readBytes(target()) == bytes);
  ASSERT_TRUE(resumedFrom);
  // Set within a single run, which shows that the second address took over the part and did not
  // begin at 0.
  EXPECT_EQ(resumedFrom->first, kCut);
  Json s = stats();
  expectSent(s, kSize - kCut);
}

// ---- what the server answers decides --------------------------------------------------

TEST_F(Resume, OnlyTheRestOfTheSameFileContinuesThePartAnythingElseStartsAfresh) {
  struct Case {
    const char* what;
    std::string fault;  // at the direct address, for the request that would continue
    bool continues;
    // 1 where the first answer could be used, as the rest or as a whole file; 2 where it was
    // rejected and the address was asked again.
    int directRequests;
    bool changedFile;  // the archive in the end is the file as the vendor replaced it
  };
  // A 200 brings a whole file and replaces the part in one request. A 206 that does not match the
  // note, or a 416, brings nothing usable, so a second request follows.
  const Case cases[] = {
      {"206 from the part's end", "", true, 1, false},
      {"the server ignores Range: 200", "kind=norange&times=1", false, 1, false},
      {"the file changed: If-Range fails, 200 with the new file", "kind=changed&times=1", false, 1, true},
      {"the file changed to another size", "kind=changed&arg=400000&times=1", false, 1, true},
      {"206 from elsewhere", "kind=badrange&to=start&times=1", false, 2, false},
      {"206 of a file of another length", "kind=badrange&to=total&times=1", false, 2, false},
      {"206 of another file: If-Range ignored", "kind=badrange&to=validator&times=1", false, 2, false},
      {"416", "kind=status&arg=416&times=1", false, 2, false},
  };
  const std::string bytes = whole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses up the part and the note, so a new cut download is made for each.
    cutFirstDownload();
    if (!c.fault.empty()) fault("where=direct&" + c.fault);
    auto path = run();
    ASSERT_TRUE(path) << path.error().Message;
    EXPECT_EQ(resumedFrom.has_value(), c.continues);
    const std::string got = readBytes(target());
    if (c.changedFile) {
      EXPECT_FALSE(got == bytes) << "the new file, not a mix";
      // Checks the front separately: old bytes followed by the new file's rest would also differ
      // from the old archive.
      EXPECT_NE(got.substr(0, kCut), bytes.substr(0, kCut)) << "the old part was not kept in front";
    } else {
      EXPECT_TRUE(got == bytes) << "the archive must be the file, byte for byte";
    }
    auto file = ReadableFile::open(target());
    ASSERT_TRUE(file);
    // In the changed-file cases there is no reference copy to compare with, so the archive's own
    // checksums show that it is not a mix of two files.
    EXPECT_TRUE(checkEveryEntry(*file, CancelToken())) << "every entry's CRC holds";
    EXPECT_FALSE(pathExists(part()));
    EXPECT_FALSE(pathExists(note()));
    Json s = stats();
    EXPECT_EQ(directRequests(s), c.directRequests);
    // A rejected continuation is put right at the direct address, without turning to the forced
    // endpoint.
    EXPECT_EQ(s["files"][kName]["forced"].get<int>(), 0);
    (void)removeFile(target());
  }
}

TEST_F(Resume, ARefusedAnswerOrACancelRemovesPartAndNote) {
  struct Case {
    const char* what;
    std::string fault;  // at both addresses
    bool cancel;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"404 at both addresses", "kind=status&arg=404", false, ErrorKind::HttpStatus},
      {"an HTML page instead of the file", "kind=html200", false, ErrorKind::InvalidInput},
      {"Abbrechen while the rest comes", "kind=slow&arg=20000", true, ErrorKind::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A part and a note must exist first, otherwise their absence at the end would prove nothing.
    cutFirstDownload();
    fault("where=both&" + c.fault);
    CancelSource source;
    std::thread canceller;
    if (c.cancel) {
      canceller = std::thread([&] {
        // Gives up after 1000 rounds of 10 ms, about ten seconds, so the thread ends even if no
        // progress is reported.
        for (int i = 0; i < 1000; ++i) {
          {
            std::lock_guard lock(mu);
            // The first report only gives the starting position of the part; a second one shows
            // that the rest is on its way.
            if (reports.size() >= 2) break;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Also reached when the wait ran out, so a slow transfer is still stopped and run()
        // returns.
        source.request_stop();
      });
    }
    auto path = run(CancelToken(source.get_token()));
    // Joined before the first ASSERT: leaving the scope with a running thread would end the whole
    // process.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().Kind, c.kind) << path.error().Message;
    EXPECT_FALSE(pathExists(part()));
    EXPECT_FALSE(pathExists(note()));
    EXPECT_FALSE(pathExists(target()));
  }
}

TEST_F(Resume, APartThatDisagreesWithTheFileFailsTheFullCheckAndIsRemoved) {
  cutFirstDownload();
  // One byte inside the big entry's data, far from the end the cheap check reads.
  std::string bytes = readBytes(part());
  // Flips one bit of byte 99990. The length stays 100000, so the part still fits its note and is
  // continued.
  bytes[kCut - 10] = static_cast<char>(bytes[kCut - 10] ^ 0x01);
  ASSERT_TRUE(removeFile(part()));
  writeBytes(part(), bytes);
  // Keeps the second address from repairing the download, so the outcome of the damaged archive
  // can be seen.
  fault("where=forced&kind=status&arg=404");
  auto path = run();
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().Kind, ErrorKind::HttpStatus) << "the forced endpoint's answer is the last error";
  // Both causes in the one message: the forced endpoint's answer, and the damaged archive
  // the direct address's rest made.
  EXPECT_EQ(path.error().Message.rfind("Server antwortet mit Fehler 404 (zuvor: " +
                                           std::string(kDamagedZipLead) + ": grandMA3/update/image.bin: ",
                                       0),
            0u)
      << path.error().Message;
  // Without this the test could pass because the part was thrown away before any check of the
  // archive.
  ASSERT_TRUE(resumedFrom) << "the part was continued at the direct address";
  EXPECT_FALSE(pathExists(target())) << "a damaged archive never gets its name";
  EXPECT_FALSE(pathExists(part()));
  EXPECT_FALSE(pathExists(note()));

  // The same again, the forced endpoint now fine: the damaged part goes, the file comes whole.
  cutFirstDownload();
  bytes = readBytes(part());
  bytes[kCut - 10] = static_cast<char>(bytes[kCut - 10] ^ 0x01);
  ASSERT_TRUE(removeFile(part()));
  writeBytes(part(), bytes);
  auto again = downloadFile(DownloadSite{http.get(), VendorSite(vendor.baseUrl())}, CancelToken(), info(),
                            folder(), nullptr);
  // The damaged archive made at the direct address is not the end: the download goes on to the
  // forced endpoint.
  ASSERT_TRUE(again) << again.error().Message;
  EXPECT_TRUE(readBytes(target()) == whole());
}

// The rest of the part comes with the right Content-Range and validator, but its chunked
// body never ends: it stops where the file ends, the part and its note go, and the forced
// endpoint's whole file replaces them.
TEST_F(Resume, ARestLongerThanItsContentRangeIsStoppedAtTheFilesEnd) {
  const std::string bytes = whole();
  struct Case {
    const char* what;
    std::string forced;  // the forced endpoint's fault
    bool arrives;
  };
  const Case cases[] = {
      {"the forced endpoint fails as well", "kind=status&arg=404", false},
      {"the forced endpoint sends the file", "", true},
  };
  // 307200 bytes are 0.29 MiB, shown rounded as \"0,3\" with a decimal comma; the exact count
  // follows.
  const std::string tooLong = "Der Server sendet mehr Daten als angekündigt (mehr als 0,3 MiB, 307200 Bytes)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cutFirstDownload();
    fault("where=direct&kind=endless");
    if (!c.forced.empty()) fault("where=forced&" + c.forced);
    auto path = run();
    // Checked in both cases before looking at the result, as only a continued part makes this a
    // test of the rest's length.
    ASSERT_TRUE(resumedFrom) << "the rest was taken for the part's";
    {
      std::lock_guard lock(mu);
      // Surplus bytes must not show up in the progress either, so done never passes total.
      for (auto [done, total] : reports) EXPECT_LE(done, total) << "never more than the file";
    }
    if (c.arrives) {
      ASSERT_TRUE(path) << path.error().Message;
      EXPECT_TRUE(readBytes(target()) == bytes);
      (void)removeFile(target());
    } else {
      ASSERT_FALSE(path);
      // The last error leads and the earlier one follows in brackets, so the overlong body is
      // still named.
      EXPECT_EQ(path.error().Message, "Server antwortet mit Fehler 404 (zuvor: " + tooLong + ")");
      EXPECT_FALSE(pathExists(target()));
    }
    EXPECT_FALSE(pathExists(part()));
    EXPECT_FALSE(pathExists(note()));
  }
}

TEST_F(Resume, TheFullCheckNamesTheDamagedEntry) {
  cutFirstDownload();
  std::string bytes = readBytes(part());
  bytes[kCut - 10] = static_cast<char>(bytes[kCut - 10] ^ 0x01);
  // The undamaged bytes from 100000 on; together with the part they give a file of the right
  // length with one wrong bit.
  std::string rest = whole().substr(kCut);
  const std::string damaged = dir.file("beschädigt.zip");
  writeBytes(damaged, bytes + rest);
  auto file = ReadableFile::open(damaged);
  ASSERT_TRUE(file);
  // The cheap check has to pass here, otherwise the failure below would not show what the full
  // check adds.
  EXPECT_TRUE(checkZip(*file)) << "the end of the file is whole: the cheap check cannot see it";
  Status checked = checkEveryEntry(*file, CancelToken());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().Kind, ErrorKind::InvalidInput);
  EXPECT_EQ(checked.error().Message.rfind(std::string(kDamagedZipLead) + ": grandMA3/update/image.bin: ", 0),
            0u)
      << checked.error().Message;

  // Stopped before the check begins, so the result does not depend on timing.
  CancelSource stopped;
  stopped.request_stop();
  writeBytes(damaged, whole());
  // Opened anew after the content was replaced, so this check does not lean on the earlier handle.
  auto good = ReadableFile::open(damaged);
  ASSERT_TRUE(good);
  // The same file passes with a token that is not stopped, so the failure below is due to the
  // cancel alone.
  EXPECT_TRUE(checkEveryEntry(*good, CancelToken()));
  Status cancelled = checkEveryEntry(*good, CancelToken(stopped.get_token()));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Kind, ErrorKind::Cancelled);
}

// ---- what stands beside the part ------------------------------------------------------

TEST_F(Resume, ANoteOrPartThatIsNotOursIsNeverFollowedAndTheDownloadStartsAfresh) {
  struct Case {
    const char* what;
    // Gets the fixture and replaces the part or the note that the cut download left.
    std::function<void(Resume&)> plant;  // after a cut download
  };
  const std::string outside = dir.file("outside.txt");
  const std::string precious = "precious content of another file";
  // Removes the note before writing, so the text goes into a new file at that name.
  auto swapNote = [](Resume& r, std::string text) {
    ASSERT_TRUE(removeFile(r.note()));
    writeBytes(r.note(), text);
  };
  const Case cases[] = {
      {"the note is a link to a note elsewhere",
       [&](Resume& r) {
         const std::string elsewhere = r.dir.file("elsewhere.json");
         // The copy is a valid note for this very download, so only the link can be the reason to
         // refuse it.
         writeBytes(elsewhere, readBytes(r.note()));
         ASSERT_TRUE(removeFile(r.note()));
         ASSERT_EQ(::symlink(elsewhere.c_str(), r.note().c_str()), 0);
       }},
      {"the note is a FIFO",
       [&](Resume& r) {
         ASSERT_TRUE(removeFile(r.note()));
         ASSERT_EQ(::mkfifo(r.note().c_str(), 0600), 0);
       }},
      {"the note is not JSON", [&](Resume& r) { swapNote(r, "kein JSON"); }},
      {"the note is nested too deep", [&](Resume& r) { swapNote(r, std::string(5000, '[')); }},
      {"the note names another address",
       [&](Resume& r) {
         ResumeNote n = *readNote(r.note());
         // The changed note still passes parseNote, so the download itself has to compare the
         // address.
         n.Address = "http://127.0.0.1:1/fileadmin/anderswo.zip";
         swapNote(r, formatNote(n));
       }},
      {"the note's total is the part's length",
       [&](Resume& r) {
         ResumeNote n = *readNote(r.note());
         // Valid as a note, but with 100000 of 100000 bytes present there would be no rest to ask
         // for.
         n.Total = kCut;
         swapNote(r, formatNote(n));
       }},
      {"the note's tag carries a line break into the header",
       [&](Resume& r) {
         // Edited as plain JSON text; the break is a proper escape there, so the text parses and
         // the tag's own check has to refuse it.
         Json j = Json::parse(readBytes(r.note()));
         j["etag"] = "\"x\"\r\nX-Evil: 1";
         swapNote(r, j.dump());
       }},
      {"the part is a link to another file",
       [&](Resume& r) {
         writeBytes(outside, precious);
         ASSERT_TRUE(removeFile(r.part()));
         ASSERT_EQ(::symlink(outside.c_str(), r.part().c_str()), 0);
       }},
      {"the part is a hard link to another file",
       [&](Resume& r) {
         // The foreign file has exactly the part's length, so the size cannot give it away.
         writeBytes(outside, std::string(kCut, 'x'));
         ASSERT_TRUE(removeFile(r.part()));
         ASSERT_EQ(::link(outside.c_str(), r.part().c_str()), 0);
       }},
      {"the part is a FIFO",
       [&](Resume& r) {
         ASSERT_TRUE(removeFile(r.part()));
         ASSERT_EQ(::mkfifo(r.part().c_str(), 0600), 0);
       }},
  };
  const std::string bytes = whole();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)removeFile(outside);
    cutFirstDownload();
    c.plant(*this);
    auto path = run();
    ASSERT_TRUE(path) << path.error().Message;
    // Read after run(), which cleared it at its start, so a value here could only come from this
    // download.
    EXPECT_FALSE(resumedFrom) << "nothing of that may be continued";
    EXPECT_TRUE(readBytes(target()) == bytes);
    struct stat st {};
    // lstat, so that a link moved to the target name would show as a link.
    ASSERT_EQ(::lstat(target().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A second link would mean that the planted file itself had been renamed to the target.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_FALSE(pathExists(part()));
    EXPECT_FALSE(pathExists(note()));
    // The outside file exists only in the two cases that plant it as the part.
    if (pathExists(outside)) {
      const std::string left = readBytes(outside);
      EXPECT_TRUE(left == precious || left == std::string(kCut, 'x')) << "the other file was written to";
    }
    (void)removeFile(target());
  }
}

TEST_F(Resume, WithOnlyADateTheDateIsTheValidatorAndWithoutEitherNothingIsKept) {
  struct Case {
    const char* validators;
    bool kept;
  };
  const Case cases[] = {{"date", true}, {"etag", true}, {"none", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validators);
    // Which validators are sent is set when a site starts, so each case runs one of its own beside
    // the fixture's.
    FakeVendor site({"--validators", c.validators});
    ASSERT_TRUE(site.running());
    const std::string url = site.baseUrl() + "/fileadmin/" + kName;
    const FileInfo file{url, kName, testkit::makeToken(url, kName)};
    const DownloadSite where{http.get(), VendorSite(site.baseUrl())};
    // Both faults apply once, so they are used up by the first download and need no reset before
    // the second.
    site.get("/_fault?name=" + std::string(kName) + "&where=direct&kind=truncate&arg=100000&times=1");
    site.get("/_fault?name=" + std::string(kName) + "&where=forced&kind=drop&times=1");
    ASSERT_FALSE(downloadFile(where, CancelToken(), file, folder(), nullptr));
    // Without a validator the part could never be continued, so it must not be left lying about.
    EXPECT_EQ(pathExists(part()), c.kept);
    std::optional<ResumeNote> kept = readNote(note());
    ASSERT_EQ(kept.has_value(), c.kept);
    if (kept) {
      // The tag is empty exactly in the case where the site gives only a date.
      EXPECT_EQ(kept->ETag.empty(), std::string(c.validators) == "date");
    }

    // A local record, as this test calls downloadFile directly and not through run().
    std::optional<int64_t> from;
    DownloadReports r;
    r.Resumed = [&](int64_t f, int64_t) { from = f; };
    auto path = downloadFile(where, CancelToken(), file, folder(), r);
    ASSERT_TRUE(path) << path.error().Message;
    EXPECT_EQ(from.has_value(), c.kept);
    if (from) {
      EXPECT_EQ(*from, kCut);
    }
    // Holds in all three cases: the bytes are continued or fetched afresh, but the archive has its
    // full size.
    EXPECT_EQ(static_cast<int64_t>(readBytes(target()).size()), kSize);
    (void)removeFile(target());
  }
}

// ---- a process killed in the middle ---------------------------------------------------

// Downloads args[2] from the site at args[0] into args[1], slowly (the parent set a "slow"
// fault), and says "started" with the first bytes; the parent kills it with SIGKILL then.
PULTWACHT_CHILD(DownloadUntilKilled) {
  std::unique_ptr<HttpClient> client = newCurlHttpClient();
  const std::string url = args.at(0) + "/fileadmin/" + args.at(2);
  const FileInfo file{url, args.at(2), testkit::makeToken(url, args.at(2))};
  // Keeps it to a single \"started\", however many reports follow.
  bool said = false;
  auto path = downloadFile(DownloadSite{client.get(), VendorSite(args.at(0))}, CancelToken(), file,
                           args.at(1), [&](int64_t done, int64_t) {
                             // A report of 0 bytes would come too early: the parent expects a part
                             // with content after the kill.
                             if (!said && done > 0) {
                               testkit::childSays("started");
                               said = true;
                             }
                           });
  // Not reached when the parent kills in time; otherwise it tells how the download ended.
  testkit::childSays(path ? "finished" : "failed: " + path.error().Message);
  return 0;
}

TEST_F(Resume, AProcessKilledInTheMiddleLeavesAPartTheNextRunContinues) {
  const std::string bytes = whole();
  ASSERT_TRUE(makeDirs(folder()));
  // Slows the transfer so that the kill falls between the first bytes and the last.
  fault("where=both&kind=slow&arg=30000&times=1");
  // Held in an optional so that the child can be ended at a chosen point, by reset().
  std::optional<testkit::ChildTest> child;
  child.emplace("DownloadUntilKilled", std::vector<std::string>{vendor.baseUrl(), folder(), kName});
  ASSERT_TRUE(child->started());
  // Waits for the child's line, so the kill cannot come before bytes have arrived.
  ASSERT_EQ(child->readLine(), "started");
  child.reset();  // SIGKILL, in the middle of the body

  ASSERT_FALSE(pathExists(target()));
  // How far the child got depends on timing, so the length is measured and not assumed to be kCut.
  const int64_t have = static_cast<int64_t>(readBytes(part()).size());
  ASSERT_GT(have, 0);
  ASSERT_LT(have, kSize);
  ASSERT_TRUE(readNote(note())) << "the note was written when the transfer began";
  // Clears the slow fault and, with the next line, the counters, so that the second download is
  // measured alone.
  vendor.get("/_fault?reset=1");
  stats();

  auto path = run();
  ASSERT_TRUE(path) << path.error().Message;
  ASSERT_TRUE(resumedFrom);
  // It continues from whatever length was on disk; no orderly shutdown was needed for that.
  EXPECT_EQ(*resumedFrom, std::make_pair(have, kSize));
  EXPECT_TRUE(readBytes(target()) == bytes);
  // With 30000 bytes on disk, for example, 277200 would be left to send.
  expectSent(stats(), kSize - have);
  EXPECT_FALSE(pathExists(part()));
  EXPECT_FALSE(pathExists(note()));
}

}  // namespace
}  // namespace pultwacht
