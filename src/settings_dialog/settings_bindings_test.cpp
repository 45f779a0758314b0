#include "settings_dialog/settings_bindings.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/bridge.h"
#include "app/handlers.h"
#include "settings_dialog/settings_record.h"
#include "stapelo/stapelo_hand_off.h"
#include "testsupport/app_fixture.h"
#include "testsupport/fake_desktop_entries.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// A window stand-in for the bridge: posted functions run on run(), scripts are recorded.
struct RecordingHost : ScriptHost {
  std::deque<std::function<void()>> posted;
  std::vector<std::string> scripts;
  void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  void evaluate(const std::string& s) override { scripts.push_back(s); }
  void run() {
    while (!posted.empty()) {
      auto fn = std::move(posted.front());
      posted.pop_front();
      fn();
    }
  }
};

class SettingsBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    app.setDesktopEntries(entries);
    addSettingsBindings(app, handOff, table);
  }
  Expected<Json> call(const Json& record) { return table.at("goSaveSettings").Fn(Json::array({record})); }

  testkit::TestEnvironment t;
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  App app{t.env, *cfg};
  std::shared_ptr<testkit::FakeDesktopEntries> entries =
      std::make_shared<testkit::FakeDesktopEntries>(t.home() + "/eintraege");
  std::shared_ptr<StapeloHandOff> handOff = std::make_shared<StapeloHandOff>(stapeloPlace(t.env));
  Bindings table;
};

TEST_F(SettingsBindings, AddsOnlyTheSaveCallWithOneArgument) {
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("goSaveSettings").Arity, 1u);
}

TEST_F(SettingsBindings, ResolvesWithTheStateReachedAndTheView) {
  Expected<Json> reply =
      call(Json{{"enabled", {{"viz_key", false}}}, {"downloadDir", " /srv/ma3 "}, {"desktop", true}});
  ASSERT_TRUE(reply) << reply.error().Message;
  std::vector<std::string> keys;
  for (auto it = reply->begin(); it != reply->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "view"}));
  EXPECT_EQ((*reply)["settings"], toJson(readSettings(app, *handOff)));
  EXPECT_EQ((*reply)["settings"]["downloadDir"], "/srv/ma3");
  EXPECT_EQ((*reply)["settings"]["desktop"], true);
  EXPECT_EQ((*reply)["settings"]["enabled"]["viz_key"], false);
  EXPECT_EQ((*reply)["view"], toJson(app.view()));
  EXPECT_EQ((*reply)["view"]["downloadDir"], "/srv/ma3");
}

TEST_F(SettingsBindings, ARecordOfTheWrongShapeChangesNothing) {
  Expected<Json> reply = call(Json{{"downloadDir", "/neu"}, {"desktop", "ja"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Message, "json: desktop: Text kann nicht als Wahrheitswert gelesen werden");
  EXPECT_FALSE(pathExists(cfg->place().Path));
  EXPECT_TRUE(entries->calls().empty());
}

TEST_F(SettingsBindings, StapeloNotSetUpRejectsWithOneLineAndTheStateReadAgainShowsItOff) {
  Expected<Json> reply = call(Json{{"stapelo", true}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Message, "Stapelo-Updatestick: Stapelo ist nicht eingerichtet. (gesucht: " +
                                       t.env.Dirs.Config + "/Stapelo/einstellungen.json)");
  // What the page does after a rejection.
  Json init = initPayload(app, settingsRecordReader(app, handOff)());
  EXPECT_EQ(init["settings"]["stapelo"], false);
  EXPECT_EQ(init["settings"]["stapeloAvailable"], false);
  EXPECT_EQ(init["firstRun"], false) << "the settings themselves were saved";
}

TEST_F(SettingsBindings, ThroughTheBridgeFailedStepsRejectWithTheirLinesJoined) {
  entries->failAutostart("Eintrag kann nicht geschrieben werden");
  entries->failDesktop("Ordner fehlt");
  RecordingHost host;
  Bridge bridge(host);
  bridge.bindAll(table);
  bridge.handleMessage(R"({"id":7,"method":"goSaveSettings","params":[{"desktop":true,"autostart":true}]})");
  host.run();
  ASSERT_EQ(host.scripts.size(), 1u);
  EXPECT_EQ(host.scripts[0], Bridge::rejectScript(7,
                                                  "Autostart: Eintrag kann nicht geschrieben werden\n"
                                                  "Desktop-Verknüpfung: Ordner fehlt"));
  EXPECT_NE(host.scripts[0].find(R"(\nDesktop-Verknüpfung)"), std::string::npos) << host.scripts[0];
}

}  // namespace
}  // namespace pultwacht
