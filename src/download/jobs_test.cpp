/*
 * Drives download jobs through a real App against a fake vendor server and judges them by the
 * events the page would see, the files on disk and the recorded history. Most tests call checkNow
 * first, since the operations refuse to work without a check result, then set faults on single
 * files, start a job and read the payload of onDone from waitDone. A stalled transfer holds a job
 * open where a test needs to act in the middle of it. The hand-off test plugs in a recording
 * HandOff, and the shutdown test builds its own App because it has to destroy it.
 */
#include "download/jobs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "platform/environment.h"
#include "testsupport/job_fixture.h"
#ifndef _WIN32
#include "testsupport/in_child.h"
#endif
#include "util/files.h"

namespace pultwacht {
namespace {

// The files behind the keys "software", "onpc_win" and "full" at the newest version. Faults are
// set by these names, so a fault hits one package and leaves the others alone.
constexpr const char* kStick = "grandMA3_stick_v2.2.1.1.zip";
constexpr const char* kWin = "grandMA3_onPC_win_v2.2.1.1.zip";
constexpr const char* kFull = "grandMA3_v2.2.1.1_full_package.zip";

class Jobs : public testkit::JobFixture {};

TEST_F(Jobs, WithoutACheckResultEveryOperationAsksForACheckFirst) {
  Status d = download(app, {"software"});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Message, kNoResultMessage);
  auto l = listOld(app, "software");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().Message, kNoResultMessage);
  Status o = downloadOld(app, "software", {"2.1.1.2"});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().Message, kNoResultMessage);
  // The refusal comes before anything reaches the job runner.
  EXPECT_FALSE(app.busy());
}

TEST_F(Jobs, AFileThatContinuesAPartIsAnnouncedBetweenItsStartAndItsFirstProgress) {
  checkNow();
  // The first transfer is cut once after 100000 bytes and the other route drops, so the job fails
  // as a whole but leaves a part file to continue.
  fault(kStick, "where=direct&kind=truncate&arg=100000&times=1");
  fault(kStick, "where=forced&kind=drop");
  ASSERT_TRUE(download(app, {"software"}));
  Json failed = waitDone();
  ASSERT_FALSE(failed["errors"].is_null());
  EXPECT_TRUE(named("onResume").empty()) << "nothing was there to continue";

  // Without the reset the drop would hit the second run too, and without clearEvents the order
  // below would include the first run's events.
  vendor.get("/_fault?reset=1");
  clearEvents();
  ASSERT_TRUE(download(app, {"software"}));
  Json done = waitDone();
  EXPECT_TRUE(done["errors"].is_null()) << done["errors"];
  std::vector<std::string> order;
  // Neighbouring events of the same name collapse into one, because the number of progress reports
  // is not fixed; only the sequence of phases matters.
  for (const PageEvent& e : recorded())
    if (order.empty() || order.back() != e.Name) order.push_back(e.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"onJob", "onResume", "onProgress", "onDone"}));
  auto resumed = named("onResume");
  ASSERT_EQ(resumed.size(), 1u);
  // The whole file has 300 * 1024 = 307200 bytes, so 207200 are still to come after the part.
  EXPECT_EQ(resumed[0].Payload, (Json{{"key", "software"}, {"done", 100000}, {"total", 300 * 1024}}));
  EXPECT_EQ(named("onProgress").front().Payload["done"], 100000) << "the row starts at the part";
}

TEST_F(Jobs, TwoPackagesAreFetchedInOrderAndRecordedAsDownloaded) {
  checkNow();
  ASSERT_TRUE(download(app, {"onpc_win", "software"}));
  Json done = waitDone();

  std::vector<PageEvent> all = recorded();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().Name, "onDone") << "onDone comes last";
  auto jobs = named("onJob");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(
      jobs[0].Payload,
      (Json{
          {"key", "onpc_win"}, {"index", 1}, {"count", 2}, {"name", "grandMA3 onPC Software für Windows"}}));
  EXPECT_EQ(jobs[1].Payload,
            (Json{{"key", "software"}, {"index", 2}, {"count", 2}, {"name", "grandMA3 Software"}}));
  // Every progress report belongs to the job announced before it.
  std::string current;
  // Walks the log in order and remembers the last announced key, which would expose a late report
  // from the first file after the second has started.
  for (const PageEvent& e : all) {
    if (e.Name == "onJob") current = e.Payload["key"];
    if (e.Name == "onProgress") {
      EXPECT_EQ(e.Payload["key"], current);
    }
  }
  auto progress = named("onProgress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().Payload,
            (Json{{"key", "software"}, {"done", 300 * 1024}, {"total", 300 * 1024}}));

  EXPECT_TRUE(done["errors"].is_null());
  // For current versions the key is absent altogether, unlike an older-versions run without
  // successes, where it is present and null.
  EXPECT_FALSE(done.contains("old"));
  for (const Json& row : done["view"]["packages"]) {
    if (row["key"] == "software" || row["key"] == "onpc_win") {
      EXPECT_EQ(row["state"], "current") << row;
    }
  }
  EXPECT_TRUE(pathExists(joinPath(downloads(), kStick)));
  EXPECT_TRUE(pathExists(joinPath(downloads(), kWin)));
  const auto have = downloaded();
  EXPECT_EQ(have.at("software"), "2.2.1.1");
  EXPECT_EQ(have.at("onpc_win"), "2.2.1.1");
  // Only what was asked for is recorded, although the check result also has a file for this key.
  EXPECT_FALSE(have.count("full"));
}

TEST_F(Jobs, KeysWithoutAFileStillStartAJobThatEndsAtOnce) {
  checkNow();
  // viz_key has no file at the newest version; "nope" is no package at all.
  ASSERT_TRUE(download(app, {"viz_key", "nope"}));
  Json done = waitDone();
  // Both keys drop out while the list is built, so no file is ever announced, yet the page still
  // gets a complete onDone with a view.
  EXPECT_TRUE(named("onJob").empty());
  EXPECT_TRUE(done["errors"].is_null());
  EXPECT_TRUE(done["view"].is_object());
}

TEST_F(Jobs, ASecondJobIsRefusedWhileOneRuns) {
  checkNow();
  // The stall keeps the first job running until the cancel below, so the refusals do not depend on
  // timing.
  fault(kStick, "kind=stall");
  ASSERT_TRUE(download(app, {"software"}));
  Status second = download(app, {"onpc_win"});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message, kBusyMessage);
  Status old = downloadOld(app, "software", {"2.1.1.2"});
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().Message, kBusyMessage);
  app.jobs().cancel();
  waitDone();
  // An empty list is enough to show that the runner takes jobs again once the cancelled one has
  // ended.
  EXPECT_TRUE(download(app, {}));
  waitDone();
}

#ifndef _WIN32  // sessions and runtime folders, with a forked child
// A download started from another session (cron, ssh: no XDG_RUNTIME_DIR, another home)
// meets the claim of the window's download on the same file: the claim belongs to the
// target folder, not to any folder of the session.
TEST_F(Jobs, ADownloadFromAnotherSessionIsTurnedAwayFromTheSameTarget) {
  checkNow();
  fault(kStick, "kind=stall&arg=1000");
  ASSERT_TRUE(download(app, {"software"}));
  // The first progress report proves the transfer is under way, so its claim on the target exists
  // before the child tries the same file.
  ASSERT_FALSE(waitFor("onProgress", "software").is_null()) << "the stalled transfer never started";
  // Taken from the parent's result, because the App built in the child has made no check of its
  // own.
  const FileInfo file = app.result()->Files.at("software");
  const std::string otherHome = t.home() + "/other-session";
  ASSERT_TRUE(makeDirs(otherHome));

  // The child answers with a string and the parent compares it, so each way the attempt can end
  // has its own text.
  const std::string report = testkit::inChild([&]() -> std::string {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", otherHome.c_str(), 1);
    Environment env = environmentFrom([](std::string_view name) -> std::optional<std::string> {
      const char* value = std::getenv(std::string(name).c_str());
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    });
    // With the same runtime folder the test would prove nothing about a second session, so this
    // case reports itself instead of passing unnoticed.
    if (env.Dirs.Runtime == t.env.Dirs.Runtime) return "<the child's session is no other>";
    env.Http = t.env.Http;
    env.VendorUrl = vendor.baseUrl();
    std::unique_ptr<Config> otherConfig = testkit::testConfig(env);
    App other(env, *otherConfig);
    // Calls downloadFile directly with the parent's download folder. The job runner is left out,
    // so the only thing that can refuse here is the claim on the file.
    Expected<std::string> got = downloadFile(downloadSite(other), CancelToken(), file, downloads(), nullptr);
    return got ? "downloaded beside the running download" : got.error().Message;
  });
  EXPECT_EQ(report, kDownloadBusyMessage);

  app.jobs().cancel();
  waitDone();
  // The claim's lock file must go with the cancelled job.
  EXPECT_FALSE(pathExists(joinPath(downloads(), std::string(kStick) + ".lock")));
}

#endif

TEST_F(Jobs, AnotherJobOnTheRunnerRefusesADownload) {
  checkNow();
  // Occupies the runner with a task that is no download and has a busy text of its own. It
  // publishes no events, so there is no onDone to wait for.
  ASSERT_TRUE(app.jobs().start("Es läuft bereits ein Vorgang.", [](const CancelToken& token) {
    while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  Status d = download(app, {"software"});
  ASSERT_FALSE(d);
  // The text is the one the refused caller passed to start, not that of the job already running.
  EXPECT_EQ(d.error().Message, kBusyMessage);
}

TEST_F(Jobs, AFailedPackageIsReportedWithItsNameAndTheNextOneRuns) {
  checkNow();
  fault(kWin, "kind=status&arg=404");
  ASSERT_TRUE(download(app, {"onpc_win", "software"}));
  Json done = waitDone();
  // The error carries the catalogue name in front of the friendly text, which tells the user which
  // of several packages failed.
  EXPECT_EQ(done["errors"],
            Json::array({"grandMA3 onPC Software für Windows: Server antwortet mit Fehler 404"}));
  EXPECT_FALSE(pathExists(joinPath(downloads(), kWin)));
  EXPECT_FALSE(pathExists(joinPath(downloads(), std::string(kWin) + ".part")));
  EXPECT_TRUE(pathExists(joinPath(downloads(), kStick)));
  const auto have = downloaded();
  EXPECT_FALSE(have.count("onpc_win"));
  EXPECT_EQ(have.at("software"), "2.2.1.1");
}

TEST_F(Jobs, NetworkFailuresReachThePageInFriendlyWords) {
  checkNow();
  // After the check the site goes away: both addresses now refuse the connection.
  std::string dead = "http://127.0.0.1:1";
  // downloadSite reads the address from the environment for each file, so a change made after the
  // check still affects this job.
  t.env.VendorUrl = dead;
  auto res = app.result();
  // Built by hand and passed to runJobs directly, because the URL in the check result still leads
  // to the running fake vendor.
  std::vector<DownloadJob> jobs{
      {"software", "grandMA3 Software", res->Version,
       FileInfo{dead + "/fileadmin/" + kStick, kStick, res->Files.at("software").Token}, true}};
  ASSERT_TRUE(runJobs(app, jobs, OlderVersions::No));
  Json done = waitDone();
  EXPECT_EQ(
      done["errors"],
      Json::array(
          {"grandMA3 Software: malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen."}));
}

TEST_F(Jobs, CancellingDuringTheSecondOfThreeJobsEndsTheList) {
  checkNow();
  // Three different fates in one list: the first file fails and the list goes on, the second
  // stalls and is cancelled, the third must never be announced.
  fault(kStick, "kind=status&arg=404");
  fault(kWin, "kind=stall&arg=1000");
  ASSERT_TRUE(download(app, {"software", "onpc_win", "full"}));
  // Waiting for the second file's progress makes sure the cancel does not land in the first one.
  ASSERT_FALSE(waitFor("onProgress", "onpc_win").is_null()) << "the stalled transfer never started";
  app.jobs().cancel();
  Json done = waitDone();
  // The earlier failure stays in the list, and the cancel adds one message without a package name.
  EXPECT_EQ(done["errors"],
            Json::array({"grandMA3 Software: Server antwortet mit Fehler 404", kJobCancelledMessage}));
  auto jobs = named("onJob");
  ASSERT_EQ(jobs.size(), 2u) << "the third job never starts";
  // A cancelled transfer removes its part file, whereas a transfer cut by the network leaves one
  // to continue from.
  EXPECT_FALSE(pathExists(joinPath(downloads(), std::string(kWin) + ".part")));
  EXPECT_FALSE(pathExists(joinPath(downloads(), kFull)));
  EXPECT_FALSE(app.busy());
  const auto have = downloaded();
  EXPECT_TRUE(have.empty());
}

TEST_F(Jobs, OlderVersionsFollowThePagesOrderAndLeaveTheHistoryAlone) {
  checkNow();
  // Asked oldest first, one twice, one that the page does not have.
  ASSERT_TRUE(downloadOld(app, "software", {"2.0.2.0", "2.1.1.2", "2.0.2.0", "1.0.0.0"}));
  Json done = waitDone();
  auto jobs = named("onJob");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].Payload["name"], "grandMA3 Software 2.1.1.2");
  EXPECT_EQ(jobs[1].Payload["name"], "grandMA3 Software 2.0.2.0");
  EXPECT_EQ(jobs[1].Payload["count"], 2);
  EXPECT_TRUE(done["errors"].is_null());
  EXPECT_EQ(done["old"], Json::array({"grandMA3 Software 2.1.1.2", "grandMA3 Software 2.0.2.0"}));
  EXPECT_TRUE(pathExists(joinPath(downloads(), "grandMA3_stick_v2.0.2.0.zip")));
  // The files arrived, but older versions are queued with Current false, so nothing is recorded
  // for the package.
  const auto have = downloaded();
  EXPECT_TRUE(have.empty());
}

TEST_F(Jobs, AnOlderVersionRunWithoutSuccessesReportsOldAsNull) {
  checkNow();
  // The server answers with success but sends a web page, so the failure comes from the check of
  // the content and not from the status code.
  fault("grandMA3_stick_v2.1.1.2.zip", "kind=html200");
  ASSERT_TRUE(downloadOld(app, "software", {"2.1.1.2"}));
  Json done = waitDone();
  // Asked separately because is_null alone would not tell a missing key from one that is present
  // and null.
  ASSERT_TRUE(done.contains("old"));
  EXPECT_TRUE(done["old"].is_null());
  EXPECT_EQ(done["errors"], Json::array({"grandMA3 Software 2.1.1.2: keine gültige ZIP-Datei erhalten"}));
}

TEST_F(Jobs, DownloadOldRefusesUnknownPackagesAndEmptyChoices) {
  checkNow();
  struct Case {
    std::string key;
    std::vector<std::string> versions;
    const char* message;
  };
  // The unknown package is refused before its versions are looked at. The other three all end with
  // an empty job list, for different reasons, and therefore share one message.
  const Case cases[] = {
      {"nope", {"2.1.1.2"}, kUnknownPackageMessage},
      {"software", {}, kNoVersionChosenMessage},
      {"software", {"9.9.9.9"}, kNoVersionChosenMessage},
      {"software", {"2.2.1.1"}, kNoVersionChosenMessage},  // the current version is no older one
  };
  for (const Case& c : cases) {
    Status s = downloadOld(app, c.key, c.versions);
    ASSERT_FALSE(s) << c.key;
    EXPECT_EQ(s.error().Message, c.message) << c.key;
  }
  EXPECT_FALSE(app.busy());
}

TEST_F(Jobs, ListOldShowsWhatTheFolderHolds) {
  checkNow();
  auto before = listOld(app, "software");
  ASSERT_TRUE(before);
  // The archive holds two older versions, newest first; the indexes below rely on that order.
  ASSERT_EQ(before->size(), 2u);
  EXPECT_EQ((*before)[0].Version, "2.1.1.2");
  EXPECT_EQ((*before)[0].File, "grandMA3_stick_v2.1.1.2.zip");
  EXPECT_FALSE((*before)[0].Have);
  // A file put there by hand counts as well.
  makeDirs(downloads());
  // The stream is a temporary and closes at the end of the statement, so the file is there before
  // listOld looks. One byte is enough, since only the name is checked and not the content.
  std::ofstream(joinPath(downloads(), "grandMA3_stick_v2.0.2.0.zip")) << "x";
  auto after = listOld(app, "software");
  ASSERT_TRUE(after);
  EXPECT_FALSE((*after)[0].Have);
  EXPECT_TRUE((*after)[1].Have);
  EXPECT_EQ(toJson((*after)[1]),
            (Json{{"version", "2.0.2.0"}, {"file", "grandMA3_stick_v2.0.2.0.zip"}, {"have", true}}));

  // Listing an unknown package gives an empty list, while downloadOld refuses the same key with an
  // error.
  auto none = listOld(app, "nope");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace pultwacht

namespace pultwacht {
namespace {

// A hand-off of its own: records what it is given, announces itself with an event the
// kernel does not know, and fails as told.
struct Relay {
  std::string Key;
};
std::optional<PageEvent> pageEventOf(const Relay& r) {
  return PageEvent{"onRelay", Json{{"key", r.Key}}};
}

// Its two lists grow by one entry per call, in the order the files finish. The calls come on the
// job's thread while the test reads from its own, which is why mu guards them.
class RecordingHandOff final : public HandOff {
 public:
  Status afterDownload(const FinishedDownload& file, const ConfigData& settings,
                       const PublishFn& publish) override {
    std::lock_guard lock(mu);
    // One line per file: key, version, path. A missing version, which marks an older one, shows as
    // "(alt)".
    seen.push_back(file.Key + " " + file.Version.value_or("(alt)") + " " + file.Path);
    recordedThen.push_back(settings.Downloaded.count(file.Key) ? settings.Downloaded.at(file.Key) : "");
    publish(FeatureEvent::of(Relay{file.Key}));
    // An empty failWith means success. Otherwise the key is appended, so the test can match each
    // error to its file.
    if (failWith.empty()) return {};
    return fail(ErrorKind::FileSystem, failWith + " " + file.Key);
  }
  std::mutex mu;
  std::string failWith;
  std::vector<std::string> seen;
  std::vector<std::string> recordedThen;
};

TEST_F(Jobs, TheHandOffGetsEveryFinishedFileAndItsErrorJoinsTheJobsList) {
  // The test keeps its own reference to read the recorded lists after the jobs are done.
  auto handOff = std::make_shared<RecordingHandOff>();
  handOff->failWith = "Übergabe gescheitert:";
  app.setHandOff(handOff);
  checkNow();
  ASSERT_TRUE(download(app, {"onpc_win", "software"}));
  Json done = waitDone();
  EXPECT_EQ(done["errors"], (Json{"Übergabe gescheitert: onpc_win", "Übergabe gescheitert: software"}))
      << "the files still count";
  // The version is recorded before the hand-off runs, so a failing hand-off does not undo it.
  EXPECT_EQ(downloaded().at("software"), "2.2.1.1");
  ASSERT_EQ(named("onRelay").size(), 2u) << "the hand-off's own events reach the page";
  EXPECT_EQ(named("onRelay")[1].Payload, (Json{{"key", "software"}}));

  // Changed only after onDone, when no job is calling the hand-off.
  handOff->failWith.clear();
  clearEvents();
  ASSERT_TRUE(downloadOld(app, "software", {"2.1.1.2"}));
  done = waitDone();
  EXPECT_TRUE(done["errors"].is_null()) << done;
  std::lock_guard lock(handOff->mu);
  EXPECT_EQ(handOff->seen, (std::vector<std::string>{
                               "onpc_win 2.2.1.1 " + joinPath(downloads(), kWin),
                               "software 2.2.1.1 " + joinPath(downloads(), kStick),
                               "software (alt) " + joinPath(downloads(), "grandMA3_stick_v2.1.1.2.zip")}));
  // The settings as they are after the record: the current download is in them already.
  EXPECT_EQ(handOff->recordedThen, (std::vector<std::string>{"2.2.1.1", "2.2.1.1", "2.2.1.1"}));
}

TEST(JobsShutdown, AnAppClosedDuringADownloadCancelsAndJoinsIt) {
  testkit::FakeVendor vendor;
  ASSERT_TRUE(vendor.running());
  vendor.get("/_fault?name=grandMA3_stick_v2.2.1.1.zip&kind=stall&arg=1000");
  testkit::TestEnvironment t;
  t.env.VendorUrl = vendor.baseUrl();
  auto cfg = testkit::testConfig(t.env);
  // Worked out beforehand from the configuration, which outlives the App and can still be asked
  // once the App is gone.
  const std::string part = cfg->snapshot().DownloadDir + "/grandMA3_stick_v2.2.1.1.zip.part";
  {
    App app(t.env, *cfg);
    // Declared after the App, so it is destroyed first when the block ends.
    testkit::PageEventLog log(app);
    app.check();
    ASSERT_NE(app.result(), nullptr);
    ASSERT_TRUE(download(app, {"software"}));
    // Without this wait the App could close before the transfer began, and the missing part file
    // would prove nothing.
    ASSERT_FALSE(log.waitFor("onProgress", "software").is_null());
    // The window closes here: the App goes with the job still stalled in its transfer.
  }
  EXPECT_FALSE(pathExists(part)) << "the cancelled job cleaned up before the App was gone";
  EXPECT_TRUE(cfg->snapshot().Downloaded.empty());
}

}  // namespace
}  // namespace pultwacht
