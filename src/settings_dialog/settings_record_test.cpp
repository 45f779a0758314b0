#include "settings_dialog/settings_record.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "settings_dialog/no_hand_off.h"
#include "testsupport/app_fixture.h"
#include "testsupport/fake_desktop_entries.h"
#include "testsupport/fake_hand_off_switches.h"
#include "util/files.h"

namespace pultwacht {
namespace {

class SettingsRecordTest : public ::testing::Test {
 protected:
  testkit::TestEnvironment t;
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  App app{t.env, *cfg};
  HandOffSwitches& none = noHandOffSwitches();
};

TEST_F(SettingsRecordTest, WithoutTheFeaturesNothingExistsAndNothingCanBeSwitchedOn) {
  Settings s = readSettings(app, none);
  EXPECT_FALSE(s.Desktop);
  EXPECT_FALSE(s.Autostart);
  EXPECT_FALSE(s.StapeloOK);

  // The three calls have run, in this order, before the loop checks the first result. Switching
  // off is refused like switching on.
  for (Status changed :
       {app.desktopEntries().setDesktop(OnOff::On), app.desktopEntries().setAutostart(OnOff::On),
        app.desktopEntries().setDesktop(OnOff::Off)}) {
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().Message, kNoDesktopEntriesMessage);
  }
  const HandOffState now{app.result(), cfg->snapshot()};
  // Both ways of switching on take the same state and must fail with the same kind and text,
  // whereas the removal below succeeds because nothing has to be done.
  for (Status on : {none.enableHandOff(now), none.enableExtraGroup(now)}) {
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().Kind, ErrorKind::NotConfigured);
    EXPECT_EQ(on.error().Message, "Stapelo ist nicht eingerichtet.");
  }
  EXPECT_TRUE(none.disableExtraGroup()) << "without Stapelo there is no group to remove";
}

TEST_F(SettingsRecordTest, EntriesAreReadFromTheDesktopEntriesEachTime) {
  auto entries = std::make_shared<testkit::FakeDesktopEntries>(t.home() + "/entries");
  app.setDesktopEntries(entries);
  // The App must hand out the very object it was given, so that changes made through entries are
  // seen by readSettings.
  EXPECT_EQ(&app.desktopEntries(), entries.get());
  ASSERT_TRUE(entries->setDesktop(OnOff::On));
  ASSERT_TRUE(entries->setAutostart(OnOff::On));
  // The switches are set on the fake directly, not through the App or a save, so the record can
  // only have learned of them by asking the entries.
  Settings s = readSettings(app, none);
  EXPECT_TRUE(s.Desktop);
  EXPECT_TRUE(s.Autostart);

  // Never remembered: an entry removed behind the program's back reads as off.
  ASSERT_TRUE(removeFile(entries->desktopFile()));
  s = readSettings(app, none);
  EXPECT_FALSE(s.Desktop);
  EXPECT_TRUE(s.Autostart);
}

TEST_F(SettingsRecordTest, SettingsFieldsAndJsonForm) {
  // Only "viz_key" is switched off. "software" is expected as true further down, so the change
  // must leave the other packages as the test config has them.
  ASSERT_TRUE(cfg->apply([](ConfigData& d) {
    d.Enabled["viz_key"] = false;
    d.DownloadDir = "/srv/ma3";
    d.Vielfalto = true;
  }));
  Json j = toJson(readSettings(app, none));
  EXPECT_EQ(j["enabled"]["viz_key"], false);
  EXPECT_EQ(j["enabled"]["software"], true);
  EXPECT_EQ(j["downloadDir"], "/srv/ma3");
  EXPECT_EQ(j["stapelo"], false);
  EXPECT_EQ(j["vielfalto"], true);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The order is not alphabetical, so this also requires Json to keep members in the order in
  // which toJson writes them.
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "downloadDir", "desktop", "autostart", "stapelo",
                                            "vielfalto", "stapeloAvailable"}));
}

TEST_F(SettingsRecordTest, StapeloCountsAsSetUpWhenTheHandOffSaysSo) {
  testkit::FakeHandOffSwitches handOff;
  // The same fake is switched from true to false, so an answer remembered from the first reading
  // would fail the second round.
  for (bool up : {true, false}) {
    handOff.setAvailable(up);
    EXPECT_EQ(readSettings(app, handOff).StapeloOK, up);
  }
}

}  // namespace
}  // namespace pultwacht
