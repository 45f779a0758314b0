#include "app/handlers.h"

#include <gtest/gtest.h>

#include "release/vendor.h"
#include "testsupport/fake_vendor.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class HandlersTest : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv envHome_{"HOME", home.path().c_str()};
  ScopedEnv envConfig_{"XDG_CONFIG_HOME", (home.path() + "/.config").c_str()};
  ScopedEnv envStapelo_{"PULTWACHT_STAPELO_SETTINGS", nullptr};
  std::unique_ptr<Config> cfg = defaultConfig();
  App app{*cfg};
  std::vector<std::string> opened, revealed;
  std::vector<std::pair<std::string, Json>> events;
  Bindings b;

  void SetUp() override {
    cfg->DownloadDir = home.path() + "/Downloads/grandMA3";
    app.setEmitter([this](const std::string& e, const Json& p) { events.emplace_back(e, p); });
    b = appHandlers(app, ShellCalls{[this](const std::string& t) { opened.push_back(t); },
                                    [this](const std::string& p) { revealed.push_back(p); }});
  }
  Expected<Json> call(const std::string& name, Json params = Json::array()) { return b.at(name).Fn(params); }
  void holdResult() {
    app.checkFn = [](const CancelToken&) -> Expected<Result> {
      Result r;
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
  cfg->isNew = true;
  auto r = call("goInit");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["appVersion"], "0.96 Beta");
  EXPECT_EQ((*r)["platform"], "linux");
  ASSERT_EQ((*r)["packages"].size(), 5u);
  EXPECT_EQ((*r)["packages"][0]["key"], "software");
  EXPECT_EQ((*r)["hasResult"], false);
  EXPECT_EQ((*r)["firstRun"], true);
  EXPECT_EQ((*r)["view"]["version"], "");
  EXPECT_TRUE((*r)["view"]["packages"].is_array());
  EXPECT_EQ((*r)["settings"]["downloadDir"], cfg->DownloadDir);
  EXPECT_EQ((*r)["settings"]["stapeloAvailable"], false);

  holdResult();
  r = call("goInit");
  EXPECT_EQ((*r)["hasResult"], true);
  EXPECT_EQ((*r)["view"]["version"], "2.2.1.1");
}

TEST_F(HandlersTest, ShowFileRevealsOnlyAFileOfTheResult) {
  ASSERT_TRUE(call("goShowFile", Json::array({"software"})));
  EXPECT_TRUE(revealed.empty());  // no result yet
  holdResult();
  ASSERT_TRUE(call("goShowFile", Json::array({"onpc_mac"})));
  EXPECT_TRUE(revealed.empty());  // no file for the key
  auto r = call("goShowFile", Json::array({"software"}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(revealed, std::vector<std::string>{cfg->DownloadDir + "/grandMA3_stick_v2.2.1.1.zip"});
}

TEST_F(HandlersTest, OpenFolderCreatesItFirst) {
  ASSERT_TRUE(call("goOpenFolder"));
  EXPECT_TRUE(pathExists(cfg->DownloadDir));
  EXPECT_EQ(opened, std::vector<std::string>{cfg->DownloadDir});
  ASSERT_TRUE(call("goOpenPage"));
  EXPECT_EQ(opened.back(), vendorPageUrl());
}

TEST_F(HandlersTest, ResetHistoryMakesEveryPackageNewAndSaves) {
  holdResult();
  cfg->Downloaded["software"] = "2.2.1.1";
  ASSERT_TRUE(makeDirs(cfg->DownloadDir));
  ASSERT_TRUE(writeFileAtomic(cfg->DownloadDir + "/grandMA3_stick_v2.2.1.1.zip", "PK", 0644));
  ASSERT_EQ(toJson(app.view())["packages"][0]["state"], "current");

  auto r = call("goResetHistory");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["packages"][0]["state"], "new");
  EXPECT_EQ((*r)["newCount"], 1);
  EXPECT_TRUE(cfg->Copy().Downloaded.empty());
  auto saved = readFile(configPath());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->find("2.2.1.1"), std::string::npos);
  EXPECT_TRUE(pathExists(cfg->DownloadDir + "/grandMA3_stick_v2.2.1.1.zip"));  // files stay
}

TEST_F(HandlersTest, CancelWithoutAJobChangesNothing) {
  ASSERT_TRUE(call("goCancel"));
  EXPECT_FALSE(app.busy());
  auto token = app.beginJob("läuft");
  ASSERT_TRUE(token);
  ASSERT_TRUE(call("goCancel"));
  EXPECT_TRUE(token->cancelled());
  app.endJob();
}

TEST_F(HandlersTest, ChooseFolderAnswersThroughOnFolder) {
  struct Case {
    PickedFolder picked;
    Json want;
  };
  const Case cases[] = {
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
    auto r = bind.Fn(Json::array({"/home/x"}));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(events.empty());  // the picker runs later, from the UI queue
    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    EXPECT_EQ(startSeen, "/home/x");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "onFolder");
    EXPECT_EQ(events[0].second, c.want);
  }
}

}  // namespace
}  // namespace pultwacht
