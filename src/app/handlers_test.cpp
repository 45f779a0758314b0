/*
 * Exercises the handlers behind the page's bound functions, calling them by name as the page
 * would, with a test environment in place of the real desktop. The fixture builds an App on a test
 * configuration and binds the handlers to it; tests then compare the JSON answers with what the
 * environment's shell recorded, what lies on disk and which events the page was sent. Tests that
 * need a check result must first call holdResult(), which swaps in a canned check. The folder
 * picker is built separately, with its UI queue and dialog replaced by lambdas.
 */
#include "app/handlers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/version.h"
#include "release/vendor.h"
#include "testsupport/app_fixture.h"
#include "testsupport/rooted_path.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::PageEventLog;
using testkit::testConfig;
using testkit::TestEnvironment;

// Member order matters: cfg is built from t.env, app from both, and events and b from app, so each
// must be declared after what it uses. Destruction runs in reverse, which keeps the referenced
// objects alive long enough.
class HandlersTest : public ::testing::Test {
 protected:
  TestEnvironment t;
  std::unique_ptr<Config> cfg = testConfig(t.env);
  App app{t.env, *cfg};
  PageEventLog events{app};
  // Raised by the settings callback on each call, so the number in an answer tells which read
  // produced it: 1 for the first goInit, 2 for the second.
  int settingsReads = 0;
  // The record of the page's settings is not the kernel's; a stand-in shows where it goes.
  Bindings b = appHandlers(app, [this] { return Json{{"read", ++settingsReads}}; });
  const std::string downloadDir = t.home() + "/Downloads/grandMA3";

  std::vector<std::string> opened() const { return t.shell->opened(); }
  std::vector<std::string> revealed() const { return t.shell->revealed(); }
  // An unbound name makes b.at() throw, which fails the test rather than returning an error value.
  Expected<Json> call(const std::string& name, Json params = Json::array()) {
    return callAndWait(b.at(name), params);
  }
  // Gives app a result without any network: checkFn is replaced before check() runs it. Only
  // "software" has a file, so other keys such as "onpc_mac" stand for a package without one. The
  // events of the check are cleared so that a test sees just its own.
  void holdResult() {
    app.checkFn = [](const CancelToken&) -> Expected<CheckResult> {
      CheckResult r;
      r.Version = "2.2.1.1";
      r.Files["software"] = {"u", "grandMA3_stick_v2.2.1.1.zip", "t"};
      r.CheckedAt = std::chrono::system_clock::now();
      return r;
    };
    app.check();
    events.clear();
  }
};

TEST_F(HandlersTest, ShellCallsTakeTheirDeclaredArguments) {
  const std::map<std::string, size_t> arity{{"goInit", 0},        {"goCheck", 0},    {"goCancel", 0},
                                            {"goOpenFolder", 0},  {"goShowFile", 1}, {"goOpenPage", 0},
                                            {"goResetHistory", 0}};
  for (const auto& [name, n] : arity) {
    ASSERT_TRUE(b.contains(name)) << name;
    EXPECT_EQ(b.at(name).Arity, n) << name;
  }
}

TEST_F(HandlersTest, InitBeforeAnyCheck) {
  ASSERT_TRUE(cfg->isNew());
  auto r = call("goInit");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["appVersion"], kAppVersion);
#ifdef _WIN32
  EXPECT_EQ((*r)["platform"], "windows");
#else
  EXPECT_EQ((*r)["platform"], "linux");
#endif
  ASSERT_EQ((*r)["packages"].size(), 5u);
  EXPECT_EQ((*r)["packages"][0]["key"], "software");
  EXPECT_EQ((*r)["hasResult"], false);
  EXPECT_EQ((*r)["firstRun"], true);
  EXPECT_EQ((*r)["view"]["version"], "");
  EXPECT_TRUE((*r)["view"]["packages"].is_array());
  EXPECT_EQ((*r)["view"]["downloadDir"], testkit::native(downloadDir));
  EXPECT_EQ((*r)["settings"], (Json{{"read", 1}}));

  holdResult();
  r = call("goInit");
  EXPECT_EQ((*r)["settings"], (Json{{"read", 2}})) << "the record is read afresh on every call";
  EXPECT_EQ((*r)["hasResult"], true);
  EXPECT_EQ((*r)["view"]["version"], "2.2.1.1");
}

TEST_F(HandlersTest, ShowFileRevealsOnlyAFileOfTheResult) {
  ASSERT_TRUE(call("goShowFile", Json::array({"software"})));
  EXPECT_TRUE(revealed().empty());  // no result yet
  holdResult();
  ASSERT_TRUE(call("goShowFile", Json::array({"onpc_mac"})));
  EXPECT_TRUE(revealed().empty());  // no file for the key
  auto r = call("goShowFile", Json::array({"software"}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(revealed(),
            std::vector<std::string>{testkit::native(downloadDir + "/grandMA3_stick_v2.2.1.1.zip")});
}

TEST_F(HandlersTest, OpenFolderCreatesItFirst) {
  ASSERT_TRUE(call("goOpenFolder"));
  EXPECT_TRUE(pathExists(downloadDir));
  EXPECT_EQ(opened(), std::vector<std::string>{testkit::native(downloadDir)});
  ASSERT_TRUE(call("goOpenPage"));
  EXPECT_EQ(opened().back(), "https://www.malighting.com/de/downloads/produkt/grandma3/");
}

// Without a download folder (no home) there is nothing to open or show: never a path
// relative to the current folder.
TEST_F(HandlersTest, WithoutADownloadFolderNothingIsOpenedOrShown) {
  std::unique_ptr<Config> noFolder = Config::load(ConfigPlace{t.home() + "/cfg2/einstellungen.json", ""});
  App bare{t.env, *noFolder};
  Bindings handlers = appHandlers(bare, [] { return Json(); });
  holdResult();
  // Both apps share t.env and therefore one shell log. The canned check is copied so that bare
  // holds a result too; otherwise goShowFile would reveal nothing merely for want of a result.
  bare.checkFn = app.checkFn;
  bare.check();
  ASSERT_TRUE(bare.result());
  ASSERT_TRUE(callAndWait(handlers.at("goOpenFolder"), Json::array()));
  ASSERT_TRUE(callAndWait(handlers.at("goShowFile"), Json::array({"software"})));
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(revealed().empty());
}

TEST_F(HandlersTest, ResetHistoryMakesEveryPackageNewAndSaves) {
  holdResult();
  // The record and the file on disk are both set up so that the package starts as "current"; the
  // later "new" then shows that the reset changed it.
  ASSERT_TRUE(cfg->recordDownload("software", "2.2.1.1"));
  ASSERT_TRUE(makeDirs(downloadDir));
  ASSERT_TRUE(writeFileAtomic(downloadDir + "/grandMA3_stick_v2.2.1.1.zip", "PK", Access::Readable));
  ASSERT_EQ(toJson(app.view())["packages"][0]["state"], "current");

  auto r = call("goResetHistory");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["packages"][0]["state"], "new");
  // One, because the held result has a file for "software" alone.
  EXPECT_EQ((*r)["newCount"], 1);
  EXPECT_TRUE(cfg->snapshot().Downloaded.empty());
  // Read back from disk, since the snapshot above shows only the state in memory.
  auto saved = readFile(cfg->place().Path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->find("2.2.1.1"), std::string::npos);
  EXPECT_TRUE(pathExists(downloadDir + "/grandMA3_stick_v2.2.1.1.zip"));  // files stay
}

TEST_F(HandlersTest, CancelWithoutAJobChangesNothing) {
  ASSERT_TRUE(call("goCancel"));
  EXPECT_FALSE(app.busy());
  // The job captures this flag by reference, so wait() must return before the test ends. The
  // earlier goCancel met an idle runner and left no stop request behind; this job spins until its
  // own token is cancelled.
  std::atomic<bool> stopped{false};
  ASSERT_TRUE(app.jobs().start("läuft", [&](const CancelToken& token) {
    while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopped = true;
  }));
  ASSERT_TRUE(call("goCancel"));
  app.jobs().wait();
  EXPECT_TRUE(stopped.load());
}

TEST_F(HandlersTest, ChooseFolderAnswersThroughOnFolder) {
  // The second case carries a path although nothing was picked: {false, "/ignored"} must reach the
  // page as ok false with an empty path.
  struct Case {
    PickedFolder picked;
    Json want;
  };
  // A vector, not an array: g++ 12 at -O3 takes the array's strings for uninitialised.
  const std::vector<Case> cases = {
      {{true, "/srv/ma3"}, Json{{"ok", true}, {"path", "/srv/ma3"}}},
      {{false, "/ignored"}, Json{{"ok", false}, {"path", ""}}},
  };
  for (const Case& c : cases) {
    std::vector<std::function<void()>> queued;
    std::string startSeen;
    Binding bind = chooseFolderBinding(
        app, [&](std::function<void()> fn) { queued.push_back(std::move(fn)); },
        [&](const std::string& start) {
          startSeen = start;
          return c.picked;
        });
    events.clear();
    // Called directly, so the test can look between the immediate null answer and the queued
    // picker run.
    auto r = bind.Fn(Json::array({"/home/x"}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(events.all().empty());  // the picker runs later, from the UI queue
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(startSeen, "/home/x");
    ASSERT_EQ(events.all().size(), 1u);
    EXPECT_EQ(events.all()[0].Name, "onFolder");
    EXPECT_EQ(events.all()[0].Payload, c.want);
  }
}

}  // namespace
}  // namespace pultwacht
