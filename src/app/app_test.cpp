#include "app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/hand_off.h"
#include "testsupport/app_fixture.h"

namespace pultwacht {
namespace {

// One package named "software". It counts as new until the settings record a download of the same
// version, which is how the tests steer newCount.
CheckResult resultAt(const std::string& version) {
  CheckResult r;
  r.Version = version;
  r.Files["software"] = {"u", "grandMA3_stick_v" + version + ".zip", "t"};
  r.CheckedAt = std::chrono::system_clock::now();
  return r;
}

using testkit::PageEventLog;
using testkit::testConfig;
using testkit::TestEnvironment;

// The order of the members matters: app keeps references to the environment and the settings, and
// rec is built on app, so each must be constructed after what it uses and destroyed before it.
class AppTest : public ::testing::Test {
 protected:
  TestEnvironment t;
  std::unique_ptr<Config> cfg = testConfig(t.env);
  App app{t.env, *cfg};
  PageEventLog rec{app};
};

TEST_F(AppTest, FailedCheckBeforeAnySuccessReportsTheError) {
  app.checkFn = [](const CancelToken&) -> Expected<CheckResult> {
    return fail(ErrorKind::HttpStatus, "x antwortet mit Fehler 503");
  };
  app.check();
  ASSERT_EQ(rec.all().size(), 1u);
  EXPECT_EQ(rec.all()[0].Name, "onCheck");
  EXPECT_EQ(toJsonText(rec.all()[0].Payload), R"({"error":"x antwortet mit Fehler 503"})");
  EXPECT_EQ(app.result(), nullptr);
  View v = app.view();
  EXPECT_TRUE(v.Version.empty());
  EXPECT_TRUE(v.Packages.empty());
  // Without a result the view is still built from the settings, so the download folder is there
  // although no package is.
  EXPECT_EQ(v.DownloadDir, cfg->snapshot().DownloadDir);
}

TEST_F(AppTest, FailedCheckKeepsTheEarlierResult) {
  app.checkFn = [](const CancelToken&) -> Expected<CheckResult> { return resultAt("2.2.1.1"); };
  app.check();
  ASSERT_EQ(rec.all().size(), 1u);
  EXPECT_EQ(rec.all()[0].Payload["view"]["version"], "2.2.1.1");
  EXPECT_EQ(rec.all()[0].Payload["view"]["newCount"], 1);
  auto first = app.result();

  app.checkFn = [](const CancelToken&) -> Expected<CheckResult> {
    return failNet(NetFailure::Unreachable, "Couldn't connect");
  };
  app.check();
  ASSERT_EQ(rec.all().size(), 2u);
  EXPECT_EQ(rec.all()[1].Payload["error"],
            "malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen.");
  // Compares pointers, not contents: a failed check returns before storeResult, so the very same
  // object must still be held.
  EXPECT_EQ(app.result(), first);
}

TEST_F(AppTest, EventsWithoutSubscribersAreDropped) {
  App quiet(t.env, *cfg);
  quiet.checkFn = [](const CancelToken&) -> Expected<CheckResult> { return resultAt("1.0.0"); };
  quiet.check();  // must not crash
  EXPECT_NE(quiet.result(), nullptr);
}

TEST_F(AppTest, AutostartRetriesAndDecidesOnNewPackages) {
  struct Case {
    int failuresFirst;
    std::string have;
    bool opens;
    // The six failures equal the default autostartAttempts, so that loop runs out and returns
    // false. With three failures, calls 1 to 3 fail and the fourth delivers the result.
    int attempts;
  } cases[] = {
      {0, "", true, 1},          // new at once
      {3, "", true, 4},          // succeeds on the fourth try
      {0, "2.2.1.1", false, 1},  // nothing new
      {6, "", false, 6},         // never succeeds
  };
  for (const Case& c : cases) {
    TestEnvironment te;
    auto config = testConfig(te.env);
    if (!c.have.empty()) {
      ASSERT_TRUE(config->recordDownload("software", c.have));
    }
    App a(te.env, *config);
    // At the default of 30 seconds, three failures would mean three waits, or 90 seconds.
    a.retryDelay = std::chrono::milliseconds(1);
    int calls = 0;
    a.checkFn = [&](const CancelToken&) -> Expected<CheckResult> {
      if (++calls <= c.failuresFirst) return failNet(NetFailure::Unreachable, "timeout");
      return resultAt("2.2.1.1");
    };
    PageEventLog r(a);
    EXPECT_EQ(a.autostartCheck(), c.opens) << c.failuresFirst << " " << c.have;
    EXPECT_EQ(calls, c.attempts);
    EXPECT_TRUE(r.all().empty()) << "the quiet check emits nothing";
    // A result is held exactly when one of the six tries succeeded, even if nothing in it was new.
    EXPECT_EQ(a.result() != nullptr, c.failuresFirst < 6);
  }
}

// A hand-off that records what the page had been told when its catch-up ran.
class RecordingHandOff : public HandOff {
 public:
  // Keeps a reference to the log, so no catch-up may run once the log is gone.
  explicit RecordingHandOff(PageEventLog& log) : log_(log) {}
  Status afterDownload(const FinishedDownload&, const ConfigData&, const PublishFn&) override { return {}; }
  Status catchUp(const CheckResult& checked, const ConfigData&, const PublishFn&) override {
    versions.push_back(checked.Version);
    pageEventsBefore.push_back(log_.all().size());
    return {};
  }
  std::vector<std::string> versions;
  std::vector<size_t> pageEventsBefore;

 private:
  PageEventLog& log_;
};

// The catch-up runs with every successful check, after the check's end has reached the
// page (it may take long), and before check() returns; a failed check has nothing to
// catch up with.
TEST_F(AppTest, TheHandOffCatchesUpAfterTheCheckHasEnded) {
  auto handOff = std::make_shared<RecordingHandOff>(rec);
  app.setHandOff(handOff);
  app.checkFn = [](const CancelToken&) -> Expected<CheckResult> { return resultAt("2.2.1.1"); };
  app.check();
  ASSERT_EQ(handOff->versions, std::vector<std::string>{"2.2.1.1"});
  // One event already logged when the catch-up ran means the check's end went out first; 0 would
  // mean the order was reversed.
  EXPECT_EQ(handOff->pageEventsBefore, std::vector<size_t>{1});
  EXPECT_EQ(rec.all().at(0).Name, "onCheck");

  app.checkFn = [](const CancelToken&) -> Expected<CheckResult> {
    return fail(ErrorKind::HttpStatus, "x antwortet mit Fehler 503");
  };
  app.check();
  EXPECT_EQ(handOff->versions.size(), 1u);
}

TEST_F(AppTest, ChecksMayRunSideBySide) {
  std::atomic<int> n{0};
  app.checkFn = [&](const CancelToken&) -> Expected<CheckResult> {
    // The atomic counter gives the four checks the versions 2.0.0 to 2.0.3. Which one is stored
    // last depends on the threads, so the test asks just for some result.
    return resultAt("2.0." + std::to_string(n++));
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { app.check(); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(n.load(), 4);
  ASSERT_NE(app.result(), nullptr);
}

}  // namespace
}  // namespace pultwacht

namespace pultwacht {
namespace {

TEST(AppLifetime, ChecksStillRunningWhenTheAppGoesAreStoppedAndJoined) {
  testkit::TestEnvironment t;
  auto cfg = testkit::testConfig(t.env);
  // Declared outside the block, like the settings and the environment, because the checks still
  // use it while the App's destructor waits for them.
  std::atomic<int> stopped{0};
  {
    App app(t.env, *cfg);
    app.checkFn = [&](const CancelToken& token) -> Expected<CheckResult> {
      // A check that only ends when it is told to, like a stalled transfer.
      while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++stopped;
      return fail(ErrorKind::Cancelled, "abgebrochen");
    };
    // startCheck() does not wait, so the block ends with the checks unfinished, and leaving it has
    // to stop them.
    for (int i = 0; i < 3; ++i) app.startCheck();
  }
  EXPECT_EQ(stopped.load(), 3) << "every check saw its stop and returned before the App went";
}

}  // namespace
}  // namespace pultwacht
