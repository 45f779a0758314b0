#include "stick/stick_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/event_json.h"
#include "download/jobs.h"
#include "stick/stick_bindings.h"
#include "stick/stick_command.h"
#include "stick/stick_lock.h"
#include "testsupport/job_fixture.h"
#include "testsupport/test_files.h"
#include "util/files.h"

#ifdef _WIN32
#include "stick/drive_letters.h"
#else
#include <unistd.h>

#include "testsupport/in_child.h"
#endif

namespace pultwacht {
namespace {

constexpr const char* kStick = "grandMA3_stick_v2.2.1.1.zip";

// The job fixture with one test folder presented as a stick.
class StickJob : public testkit::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    std::filesystem::create_directories(stickRoot);
  }
  Json waitEnd() { return waitDone(); }
  std::string onStick(const std::string& rel) const { return stickRoot + "/" + rel; }

  const std::string stickRoot = t.home() + "/media/STICK";
  std::unique_ptr<DriveLister> drives = newDriveLister({stickRoot});
  const std::string stickName = "STICK (Testordner)";
};

TEST_F(StickJob, PreconditionsAreCheckedInOrder) {
  // No result yet.
  Status s = toStick(app, *drives, stickRoot);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, kNoResultMessage);

  checkNow();
  // Another job runs: refused, unless the stick is gone, which is said first.
  ASSERT_TRUE(app.jobs().start("x", [](const CancelToken& token) {
    while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  s = toStick(app, *drives, stickRoot);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, kStickBusyMessage);
  s = toStick(app, *drives, stickRoot + "/anders");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, kStickGoneMessage);
  app.jobs().cancel();
  app.jobs().wait();
}

TEST_F(StickJob, APageWithoutStickSoftwareIsRefused) {
  testkit::TempDir catalog;
  std::ofstream(catalog.file("c.json")) << R"({"files": ["grandMA3_onPC_win_v2.2.1.1.zip"]})";
  testkit::FakeVendor other({"--catalog", catalog.file("c.json")});
  ASSERT_TRUE(other.running());
  t.env.VendorUrl = other.baseUrl();
  checkNow();
  Status s = toStick(app, *drives, stickRoot);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, "Die grandMA3 Software wurde auf malighting.com nicht gefunden.");
}

TEST_F(StickJob, DownloadsFirstThenUnpacksAndSaysSo) {
  checkNow();
  // Something of the user's on the stick stays.
  std::ofstream(onStick("notizen.txt")) << "meins";
  ASSERT_TRUE(toStick(app, *drives, stickRoot + "/"));
  Json done = waitEnd();

  EXPECT_EQ(done["errors"], Json::array());
  EXPECT_EQ(done["stick"], "grandMA3 Software 2.2.1.1 ist auf " + stickName + " entpackt.");
  // Download events, then the stick's steps, then the end.
  std::vector<std::string> order;
  for (const PageEvent& e : recorded())
    if (order.empty() || order.back() != e.Name) order.push_back(e.Name);
  EXPECT_EQ(order, (std::vector<std::string>{"onJob", "onProgress", "onStick", "onStickProgress", "onStick",
                                             "onStickProgress", "onStick", "onStickProgress", "onDone"}));
  auto steps = named("onStick");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].Payload, (Json{{"key", "software"}, {"step", "extract"}, {"stick", stickName}}));
  EXPECT_EQ(steps[1].Payload["step"], "flush");
  EXPECT_EQ(steps[2].Payload, (Json{{"key", "software"}, {"step", "check"}, {"stick", stickName}}));
  // The unpacking's progress ends full after the flush; the reading back's starts at 0
  // and ends full before the end is announced.
  std::vector<Json> extracting, checking;
  for (const PageEvent& e : named("onStickProgress"))
    (e.Payload["step"] == "check" ? checking : extracting).push_back(e.Payload);
  ASSERT_FALSE(extracting.empty());
  ASSERT_GE(checking.size(), 2u);
  EXPECT_EQ(extracting.back()["done"], extracting.back()["total"]);
  EXPECT_EQ(checking.front()["done"], 0);
  EXPECT_EQ(checking.front()["total"], extracting.back()["total"]);
  EXPECT_EQ(checking.back()["done"], checking.back()["total"]);

  EXPECT_EQ(readFile(onStick("grandMA3/version.txt")).value_or(""), "2.2.1.1\n");
  EXPECT_EQ(readFile(onStick("notizen.txt")).value_or(""), "meins");
  EXPECT_TRUE(pathExists(joinPath(downloads(), kStick))) << "the archive stays in the download folder";
  EXPECT_EQ(downloaded().at("software"), "2.2.1.1");
}

#ifndef _WIN32  // a child made by fork, with pipes
// Another process writes to the stick (a command line started from cron or ssh, without
// the desktop's XDG_RUNTIME_DIR): the window's job and the command line's are refused at
// once, before anything is downloaded or written, and start once it is done.
TEST_F(StickJob, AStickAnotherProcessWritesToIsRefusedAtOnce) {
  checkNow();
  int ready[2], letGo[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(letGo), 0);
  int reportFd = -1;
  const pid_t child = testkit::startChild(
      [&]() -> std::string {
        ::close(ready[0]);
        ::close(letGo[1]);
        ::unsetenv("XDG_RUNTIME_DIR");
        Expected<StickLock> claim = StickLock::acquire(stickRoot);
        const char word = claim ? 'h' : 'f';
        (void)!::write(ready[1], &word, 1);
        ::close(ready[1]);
        char c;
        while (::read(letGo[0], &c, 1) > 0) {
        }
        return claim ? "held" : claim.error().Message;
      },
      reportFd);
  ASSERT_GT(child, 0);
  ::close(ready[1]);
  ::close(letGo[0]);
  char word = 0;
  ASSERT_EQ(::read(ready[0], &word, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(word, 'h') << testkit::finishChild(child, reportFd);

  Status fromWindow = toStick(app, *drives, stickRoot);
  ASSERT_FALSE(fromWindow);
  EXPECT_EQ(fromWindow.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(fromWindow.error().Message, kStickInUseMessage);
  EXPECT_FALSE(app.busy());

  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  EXPECT_EQ(runToStickCommand(app, *drives, stickRoot, out, err, ProgressStyle::Lines), 1);
  EXPECT_EQ(testkit::writtenTo(err), std::string(kStickInUseMessage) + "\n");
  std::fclose(out);
  std::fclose(err);

  EXPECT_TRUE(std::filesystem::is_empty(stickRoot)) << "nothing was written onto the stick";
  EXPECT_FALSE(pathExists(joinPath(downloads(), kStick))) << "nothing was downloaded for it";

  ::close(letGo[1]);
  EXPECT_EQ(testkit::finishChild(child, reportFd), "held");
  clearEvents();
  ASSERT_TRUE(toStick(app, *drives, stickRoot));
  Json done = waitEnd();
  EXPECT_EQ(done["errors"], Json::array());
}

#endif  // _WIN32

// The claim is gone by the time the end is announced, so the next job, of this process or
// of another one, can start at once. Looked at from the subscriber that hears the end, on
// the job's thread, at the very moment it is announced.
TEST_F(StickJob, TheStickIsFreeWhenTheEndIsAnnounced) {
  checkNow();
  for (const char* how : {"unpacked", "failed"}) {
    SCOPED_TRACE(how);
    vendor.get("/_fault?reset=1");
    if (std::string(how) == "failed") fault(kStick, "kind=status&arg=404");
    (void)removeFile(joinPath(downloads(), kStick));
    std::string atTheEnd;
    {
      EventHub::Subscription sub = app.subscribe([&](const Event& e) {
        std::optional<PageEvent> pe = toPageEvent(e);
        if (!pe || pe->Name != "onDone") return;
        // A second handle of this process meets the claim like another process would.
        Expected<StickLock> claim = StickLock::acquire(stickRoot);
        atTheEnd = claim ? "free" : claim.error().Message;
      });
      ASSERT_TRUE(toStick(app, *drives, stickRoot));
      app.jobs().wait();
    }
    EXPECT_EQ(atTheEnd, "free");
  }
}

TEST_F(StickJob, AnArchiveOnRecordIsNotFetchedAgain) {
  checkNow();
  ASSERT_TRUE(download(app, {"software"}));
  waitDone();
  clearEvents();
  ASSERT_TRUE(toStick(app, *drives, stickRoot));
  Json done = waitEnd();
  EXPECT_EQ(done["errors"], Json::array());
  ASSERT_FALSE(recorded().empty());
  EXPECT_EQ(recorded().front().Name, "onStick") << "no onJob, no onProgress";
}

TEST_F(StickJob, AFileNotOnRecordOrARecordWithoutFileIsFetchedAgain) {
  checkNow();
  struct Case {
    bool file;
    const char* recorded;  // nullptr: nothing recorded
  } cases[] = {{true, nullptr}, {true, "2.1.1.2"}, {false, "2.2.1.1"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(makeDirs(downloads()));
    (void)removeFile(joinPath(downloads(), kStick));
    if (c.file) std::ofstream(joinPath(downloads(), kStick)) << "alt";
    ASSERT_TRUE(cfg->apply([&](ConfigData& d) {
      d.Downloaded.erase("software");
      if (c.recorded) d.Downloaded["software"] = c.recorded;
    }));
    clearEvents();
    ASSERT_TRUE(toStick(app, *drives, stickRoot));
    Json done = waitEnd();
    EXPECT_EQ(done["errors"], Json::array()) << done;
    EXPECT_EQ(named("onJob").size(), 1u) << c.file << " " << (c.recorded ? c.recorded : "-");
  }
}

TEST_F(StickJob, FailuresEndWithTheirMessages) {
  checkNow();
  struct Case {
    const char* fault;  // on the archive, or nullptr
    bool blockFolder;   // a file where the archive's first folder belongs on the stick
    std::string message;
  } cases[] = {
      {"kind=status&arg=404", false, "grandMA3 Software: Server antwortet mit Fehler 404"},
      {nullptr, true, "Entpacken: "},
  };
  for (const Case& c : cases) {
    vendor.get("/_fault?reset=1");
    if (c.fault) fault(kStick, c.fault);
    std::filesystem::remove_all(stickRoot);
    std::filesystem::create_directories(stickRoot);
    if (c.blockFolder) std::ofstream(onStick("grandMA3")) << "im Weg";
    clearEvents();
    ASSERT_TRUE(toStick(app, *drives, stickRoot));
    Json done = waitEnd();
    ASSERT_EQ(done["errors"].size(), 1u) << done;
    EXPECT_EQ(done["errors"][0].get<std::string>().rfind(c.message, 0), 0u) << done["errors"][0];
    EXPECT_FALSE(done.contains("stick"));
    EXPECT_TRUE(done["view"].is_object());
  }
}

// A file on the stick that changes after it was written (a stick that loses data, or
// someone else writing to it) fails the job in the reading back, named, and stays.
TEST_F(StickJob, AFileThatComesBackChangedFailsTheJobAndStays) {
  checkNow();
  std::string afterChange;
  EventHub::Subscription sub = app.subscribe([&](const Event& e) {
    std::optional<PageEvent> pe = toPageEvent(e);
    // On the job's thread, after the last file was written and before the flush.
    if (!pe || pe->Name != "onStick" || pe->Payload["step"] != "flush") return;
    std::ofstream(onStick("grandMA3/version.txt"), std::ios::binary | std::ios::trunc) << "9.9.9.9\n";
    afterChange = readFile(onStick("grandMA3/version.txt")).value_or("");
  });
  ASSERT_TRUE(toStick(app, *drives, stickRoot));
  Json done = waitEnd();
  ASSERT_EQ(done["errors"].size(), 1u) << done;
  const std::string message = done["errors"][0];
  EXPECT_EQ(
      message.rfind("Prüfen: „grandMA3/version.txt“ ist auf dem Stick anders als in der ZIP-Datei (", 0), 0u)
      << message;
  EXPECT_NE(message.find("Bitte einen anderen Stick verwenden"), std::string::npos) << message;
  EXPECT_FALSE(done.contains("stick")) << "never reported as ready";
  EXPECT_EQ(afterChange, "9.9.9.9\n");
  EXPECT_EQ(readFile(onStick("grandMA3/version.txt")).value_or(""), "9.9.9.9\n") << "left for a look";
  ASSERT_FALSE(named("onStick").empty());
  EXPECT_EQ(named("onStick").back().Payload["step"], "check");
}

TEST_F(StickJob, CancellingWhileCheckingSaysTheStickIsUnchecked) {
  checkNow();
  EventHub::Subscription sub = app.subscribe([&](const Event& e) {
    std::optional<PageEvent> pe = toPageEvent(e);
    if (pe && pe->Name == "onStick" && pe->Payload["step"] == "check") app.jobs().cancel();
  });
  ASSERT_TRUE(toStick(app, *drives, stickRoot));
  Json done = waitEnd();
  EXPECT_EQ(done["errors"], Json::array({kStickUncheckedMessage}));
  EXPECT_FALSE(done.contains("stick"));
  EXPECT_EQ(readFile(onStick("grandMA3/version.txt")).value_or(""), "2.2.1.1\n");
}

TEST_F(StickJob, AStickPulledDuringTheDownloadGetsNothingButTheDownloadCounts) {
  checkNow();
  fault(kStick, "kind=slow&arg=400000");
  std::thread puller([this] {
    if (!waitFor("onProgress", "software").is_null()) std::filesystem::remove_all(stickRoot);
  });
  ASSERT_TRUE(toStick(app, *drives, stickRoot));
  Json done = waitEnd();
  puller.join();
  EXPECT_EQ(done["errors"], Json::array({kStickPulledMessage}));
  EXPECT_TRUE(named("onStick").empty());
  EXPECT_EQ(downloaded().at("software"), "2.2.1.1");
}

TEST_F(StickJob, CancellingSaysWhatIsLeft) {
  // Downloading: nothing recorded.
  checkNow();
  fault(kStick, "kind=stall&arg=1000");
  ASSERT_TRUE(toStick(app, *drives, stickRoot));
  ASSERT_FALSE(waitFor("onProgress", "software").is_null());
  app.jobs().cancel();
  EXPECT_EQ(waitEnd()["errors"], Json::array({kStickDownloadCancelledMessage}));
  EXPECT_FALSE(downloaded().count("software"));
}

TEST(StickJobUnpacking, CancellingWhileUnpackingLeavesTheStickIncomplete) {
  // A large archive, so the cancel arrives while its big entry is being written.
  testkit::FakeVendor vendor({"--size", std::string(kStick) + "=96M"});
  ASSERT_TRUE(vendor.running());
  testkit::TestEnvironment t;
  t.env.VendorUrl = vendor.baseUrl();
  auto cfg = testkit::testConfig(t.env);
  App app(t.env, *cfg);
  testkit::PageEventLog log(app);
  const std::string root = t.home() + "/stick";
  std::filesystem::create_directories(root);
  auto drives = newDriveLister({root});
  app.check();
  ASSERT_TRUE(toStick(app, *drives, root));
  ASSERT_FALSE(log.waitFor("onStickProgress", "software").is_null());
  app.jobs().cancel();
  Json done = log.waitFor("onDone");
  app.jobs().wait();
  EXPECT_EQ(done["errors"], Json::array({kStickIncompleteMessage}));
  EXPECT_FALSE(done.contains("stick"));
}

TEST_F(StickJob, PageCallsListTheSticksAndStartTheJob) {
  Bindings table;
  addStickBindings(app, *drives, table);
  ASSERT_EQ(table.at("goListSticks").Arity, 0u);
  ASSERT_EQ(table.at("goToStick").Arity, 1u);
  auto list = callAndWait(table.at("goListSticks"), Json::array());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
#ifdef _WIN32
  // Windows lists the root in its own spelling, with backslashes.
  EXPECT_EQ((*list)[0]["root"], cleanWindowsPath(stickRoot));
#else
  EXPECT_EQ((*list)[0]["root"], stickRoot);
#endif
  EXPECT_EQ((*list)[0]["name"], stickName);

  auto refused = callAndWait(table.at("goToStick"), Json::array({stickRoot}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message, kNoResultMessage);

  std::filesystem::remove_all(stickRoot);
  auto none = callAndWait(table.at("goListSticks"), Json::array());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null()) << "no stick: null, not an empty list";
}

}  // namespace
}  // namespace pultwacht
