/*
 * Drives goSaveSettings as the page would and checks both its answer and what it leaves behind.
 * The first tests take the binding straight from the table and wait for its reply; the later ones
 * send JSON messages through a Bridge to a queue host, so that the script settling the page's call
 * can be read. The fixture's config, App, desktop entries and hand-off are shared state, which
 * lets a test compare a reply with the state really reached. The last test holds one save half-way
 * to show how a second is answered.
 */
#include "settings_dialog/settings_bindings.h"

#include <gtest/gtest.h>

#include "app/bridge.h"
#include "app/handlers.h"
#include "settings_dialog/settings_record.h"
#include "stapelo/stapelo_hand_off.h"
#include "testsupport/app_fixture.h"
#include "testsupport/fake_desktop_entries.h"
#include "testsupport/held_hand_off_switches.h"
#include "testsupport/queue_host.h"
#include "testsupport/rooted_path.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testkit::rooted;

class SettingsBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    app.setDesktopEntries(entries);
    addSettingsBindings(app, handOff, table);
  }
  // The binding takes its arguments as an array, so the record is wrapped in one of length 1; save
  // reads it back with params.at(0).
  Expected<Json> call(const Json& record) {
    return callAndWait(table.at("goSaveSettings"), Json::array({record}));
  }

  // The order of these members matters: cfg is built from t.env and app from both, and they are
  // destroyed the other way round.
  testkit::TestEnvironment t;
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  App app{t.env, *cfg};
  std::shared_ptr<testkit::FakeDesktopEntries> entries =
      std::make_shared<testkit::FakeDesktopEntries>(t.home() + "/eintraege");
  std::shared_ptr<StapeloHandOff> handOff = std::make_shared<StapeloHandOff>(stapeloPlace(t.env));
  // The bindings in here hold app by reference, so the table comes after app and is destroyed
  // before it.
  Bindings table;
};

TEST_F(SettingsBindings, AddsOnlyTheSaveCallWithOneArgument) {
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.at("goSaveSettings").Arity, 1u);
}

TEST_F(SettingsBindings, ResolvesWithTheStateReachedAndTheView) {
  // The folder goes in with a space at each end and must come back without them, in the settings
  // and in the view alike.
  Expected<Json> reply = call(Json{
      {"enabled", {{"viz_key", false}}}, {"downloadDir", " " + rooted("/srv/ma3") + " "}, {"desktop", true}});
  ASSERT_TRUE(reply) << reply.error().Message;
  std::vector<std::string> keys;
  for (auto it = reply->begin(); it != reply->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"settings", "view"}));
  // Compared with a fresh reading, so the reply has to be the state reached and not the request
  // sent back.
  EXPECT_EQ((*reply)["settings"], toJson(readSettings(app, *handOff)));
  EXPECT_EQ((*reply)["settings"]["downloadDir"], rooted("/srv/ma3"));
  EXPECT_EQ((*reply)["settings"]["desktop"], true);
  EXPECT_EQ((*reply)["settings"]["enabled"]["viz_key"], false);
  EXPECT_EQ((*reply)["view"], toJson(app.view()));
  EXPECT_EQ((*reply)["view"]["downloadDir"], rooted("/srv/ma3"));
}

TEST_F(SettingsBindings, ARecordOfTheWrongShapeChangesNothing) {
  // The folder alone would be a valid change. The text in "desktop" fails the decoding, which
  // comes before saveSettings, so neither the settings file nor a desktop entry may be touched.
  Expected<Json> reply = call(Json{{"downloadDir", "/neu"}, {"desktop", "ja"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Message, "Ungültiger Aufruf: desktop: Wahrheitswert erwartet, Text erhalten.");
  EXPECT_FALSE(pathExists(cfg->place().Path));
  EXPECT_TRUE(entries->calls().empty());
}

TEST_F(SettingsBindings, StapeloNotSetUpRejectsWithOneLineAndTheStateReadAgainShowsItOff) {
  // One failed step gives one line, which joinLines returns without a line feed.
  Expected<Json> reply = call(Json{{"stapelo", true}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().Message, "Stapelo-Updatestick: Stapelo ist nicht eingerichtet. (gesucht: " +
                                       testkit::native(t.env.Dirs.Config + "/Stapelo/einstellungen.json") +
                                       ")");
  // What the page does after a rejection.
  Json init = initPayload(app, settingsRecordReader(app, handOff)());
  EXPECT_EQ(init["settings"]["stapelo"], false);
  EXPECT_EQ(init["settings"]["stapeloAvailable"], false);
  EXPECT_EQ(init["firstRun"], false) << "the settings themselves were saved";
}

TEST_F(SettingsBindings, ThroughTheBridgeFailedStepsRejectWithTheirLinesJoined) {
  // Autostart's line comes first in the expected text although the record names "desktop" first:
  // the lines follow the order of the save's steps, not that of the page's members.
  entries->failAutostart("Eintrag kann nicht geschrieben werden");
  entries->failDesktop("Ordner fehlt");
  testkit::QueueHost host;
  Bridge bridge(host);
  bridge.bindAll(table);
  bridge.handleMessage(R"({"id":7,"method":"goSaveSettings","params":[{"desktop":true,"autostart":true}]})");
  ASSERT_TRUE(host.runUntil([&] { return host.answerTo(7).has_value(); }));
  ASSERT_EQ(host.scripts().size(), 1u);
  EXPECT_EQ(host.scripts()[0], Bridge::rejectScript(7,
                                                    "Autostart: Eintrag kann nicht geschrieben werden\n"
                                                    "Desktop-Verknüpfung: Ordner fehlt"));
  // The raw string looks for a backslash followed by an n: the line feed has to reach the script
  // escaped, since a bare one would break a quoted JavaScript string.
  EXPECT_NE(host.scripts()[0].find(R"(\nDesktop-Verknüpfung)"), std::string::npos) << host.scripts()[0];
}

// The save answers when it is done, never on the page's own call; a second save meanwhile
// is refused at once and changes nothing; once the first has answered, saving works again.
TEST_F(SettingsBindings, OneSaveAtATimeAndTheCallReturnsBeforeTheCopy) {
  auto held = std::make_shared<testkit::HeldHandOffSwitches>();
  App slow{t.env, *cfg};
  slow.setDesktopEntries(entries);
  Bindings calls;
  addSettingsBindings(slow, held, calls);
  testkit::QueueHost host;
  Bridge bridge(host);
  bridge.bindAll(calls);

  bridge.handleMessage(R"({"id":1,"method":"goSaveSettings","params":[{"stapelo":true,"autostart":true}]})");
  // Returns once the first save stands at the gate on its page task. Without this wait the checks
  // below would race with that task.
  ASSERT_TRUE(held->switchOnGate.waitPassing(1));
  // Steps up to the hand-off have run; the answer has not come.
  EXPECT_TRUE(entries->autostartEnabled());
  // Runs whatever is queued for the page, so an answer that had come too early would show up in
  // the next check.
  host.runQueued();
  EXPECT_FALSE(host.answerTo(1));

  bridge.handleMessage(R"({"id":2,"method":"goSaveSettings","params":[{"desktop":true}]})");
  // The gate is still shut here, so a second save that queued up behind the first could not answer
  // and this wait would run out.
  ASSERT_TRUE(host.runUntil([&] { return host.answerTo(2).has_value(); }, std::chrono::seconds(5)));
  EXPECT_EQ(*host.answerTo(2), Bridge::rejectScript(2, kSaveRunningMessage));
  EXPECT_FALSE(entries->desktopEnabled()) << "the refused save changed nothing";

  held->switchOnGate.open();
  ASSERT_TRUE(host.runUntil([&] { return host.answerTo(1).has_value(); }));
  EXPECT_NE(host.answerTo(1)->find("settle(1, true, "), std::string::npos) << *host.answerTo(1);
  EXPECT_TRUE(cfg->stapeloOn());

  // Free again: the next save runs.
  bridge.handleMessage(R"({"id":3,"method":"goSaveSettings","params":[{"stapelo":true,"desktop":true}]})");
  // No pause is needed after answer 1, because the busy flag is cleared before the reply is handed
  // on. The record repeats "stapelo": left out, it would read as false and ask for the hand-off to
  // be switched off.
  ASSERT_TRUE(host.runUntil([&] { return host.answerTo(3).has_value(); }));
  EXPECT_NE(host.answerTo(3)->find("settle(3, true, "), std::string::npos) << *host.answerTo(3);
  EXPECT_TRUE(entries->desktopEnabled());
  EXPECT_EQ(held->switchOnGate.passing(), 1) << "Stapelo was on already";
}

}  // namespace
}  // namespace pultwacht
