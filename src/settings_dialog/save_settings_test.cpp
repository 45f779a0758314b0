#include "settings_dialog/save_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "stapelo/stapelo_hand_off.h"
#include "testsupport/app_fixture.h"
#include "testsupport/fake_desktop_entries.h"
#include "testsupport/fake_hand_off_switches.h"
#include "testsupport/rooted_path.h"
#include "util/files.h"
#include "util/folder_check.h"
#include "util/text.h"

namespace pultwacht {
namespace {

using Calls = std::vector<std::string>;
using testkit::rooted;

// An App with recording stand-ins for the desktop entries and the hand-off; a test that
// wants the real Stapelo hand-off puts it in place itself.
class SaveSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.setDesktopEntries(entries);
    switches = handOff.get();
  }
  void useRealStapelo() {
    realStapelo = std::make_shared<StapeloHandOff>(stapeloPlace(t.env));
    switches = realStapelo.get();
  }
  // The settings as the next start of the program would load them.
  ConfigData onDisk() const { return Config::load(cfg->place())->snapshot(); }
  Expected<SavedSettings> save(const Settings& wanted) { return saveSettings(app, *switches, wanted); }

  // The order of these members matters: the config is built from the environment, the app from
  // both, and the entries from the home folder. Destruction runs the other way round, so the app
  // goes before the config and the environment it was given.
  testkit::TestEnvironment t;
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  App app{t.env, *cfg};
  std::shared_ptr<testkit::FakeDesktopEntries> entries =
      std::make_shared<testkit::FakeDesktopEntries>(t.home() + "/eintraege");
  std::shared_ptr<testkit::FakeHandOffSwitches> handOff = std::make_shared<testkit::FakeHandOffSwitches>();
  std::shared_ptr<StapeloHandOff> realStapelo;
  // Not owning, and null until SetUp has run. Whoever points it elsewhere keeps the target alive
  // for as long as save() or settingsNow() may be called.
  HandOffSwitches* switches = nullptr;  // the switches the save works with
  // Starting from this record keeps the steps apart: each one compares the request with the
  // present state, so just the fields a test changes afterwards can cause a call.
  Settings settingsNow() const { return readSettings(app, *switches); }
};

TEST_F(SaveSettingsTest, SavingWithoutAChangeWritesTheSettingsAndEndsTheFirstRunOnly) {
  ASSERT_TRUE(cfg->isNew());
  // Without this, finding the file after the save would not prove that the save wrote it.
  ASSERT_FALSE(pathExists(cfg->place().Path));
  const Settings before = settingsNow();

  Expected<SavedSettings> saved = save(before);
  // The text after << is evaluated only when the assertion fails, so error() is not asked of a
  // result that holds a value.
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_TRUE(saved->Messages.empty());
  EXPECT_EQ(saved->Reached, before);
  EXPECT_FALSE(cfg->isNew());
  // Compares the whole text, so the file must match the store's present content exactly. The
  // placeholder turns an unreadable file into a plain mismatch.
  EXPECT_EQ(readFile(cfg->place().Path).value_or("<fehlt>"), serializeConfig(cfg->snapshot()));

  // The same with everything switched on: still nothing but the settings file is touched.
  ASSERT_TRUE(entries->setDesktop(OnOff::On));
  ASSERT_TRUE(entries->setAutostart(OnOff::On));
  // Set directly in the store, past the switches, so that the hand-off's log stays empty for the
  // check below.
  ASSERT_TRUE(cfg->apply([](ConfigData& d) {
    d.Stapelo = true;
    d.Vielfalto = true;
  }));
  // The two calls just made to set up the entries are already in the log; the save must add
  // nothing to them.
  const Calls entryCalls = entries->calls();
  // A hand-written file in another layout shows that the save rewrites it.
  { std::ofstream(cfg->place().Path, std::ios::trunc) << R"({"stapelo":true,"vielfalto":true})"; }
  const Settings on = settingsNow();
  saved = save(on);
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_TRUE(saved->Messages.empty());
  EXPECT_EQ(saved->Reached, on);
  EXPECT_EQ(entries->calls(), entryCalls);
  EXPECT_EQ(handOff->calls(), Calls{});
  EXPECT_EQ(readFile(cfg->place().Path).value_or("<fehlt>"), serializeConfig(cfg->snapshot()));
}

TEST_F(SaveSettingsTest, TheDownloadFolderIsStoredTrimmedAndABlankOneKeepsTheOld) {
  // In the last case only the outer spaces go: the space inside the name and the closing slash
  // belong to the path and are stored.
  struct Case {
    std::string sent;
    std::string stored;
  } cases[] = {
      {"  " + rooted("/srv/ma3") + " \t", rooted("/srv/ma3")},
      {"   ", rooted("/alt")},
      {"", rooted("/alt")},
      // no-break and ideographic space
      {"\xC2\xA0" + rooted("/mit Leerzeichen/") + " \xE3\x80\x80", rooted("/mit Leerzeichen/")},
  };
  for (const Case& c : cases) {
    // Each case starts again from the same old folder. Otherwise the first would leave /srv/ma3
    // behind, and the blank one after it would rightly keep that instead of /alt.
    ASSERT_TRUE(cfg->apply([](ConfigData& d) { d.DownloadDir = rooted("/alt"); }));
    Settings wanted = settingsNow();
    wanted.DownloadDir = c.sent;
    Expected<SavedSettings> saved = save(wanted);
    ASSERT_TRUE(saved) << c.sent;
    EXPECT_EQ(onDisk().DownloadDir, c.stored) << c.sent;
    EXPECT_EQ(saved->Reached.DownloadDir, c.stored) << c.sent;
    EXPECT_EQ(saved->PageView.DownloadDir, c.stored) << c.sent;
  }
}

// A folder typed without its start ("Downloads", "~/ma3") would mean whatever the current
// folder is at each download: the save is refused with a message naming it and the folder
// kept, and nothing else changes.
TEST_F(SaveSettingsTest, ARelativeDownloadFolderIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(cfg->apply([](ConfigData& d) { d.DownloadDir = rooted("/alt"); }));
  // "C:ma3" and "\ma3" look anchored, but on Windows the first depends on the current folder of
  // drive C and the second on the current drive. Elsewhere both are ordinary relative names.
  for (const char* typed : {"Downloads/grandMA3", "~/ma3", " ./ma3 ", "../ma3", "C:ma3", "\\ma3"}) {
    SCOPED_TRACE(typed);
    const std::string before = readFile(cfg->place().Path).value_or("<fehlt>");
    Settings wanted = settingsNow();
    wanted.DownloadDir = typed;
    // Valid changes travel along with the bad folder: the package would be stored in step 1 and
    // the desktop entry switched in step 5. Both must stay undone, which shows that the refusal
    // comes before every step.
    wanted.Enabled["full"] = false;
    wanted.Desktop = !wanted.Desktop;
    Expected<SavedSettings> saved = save(wanted);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Kind, ErrorKind::InvalidInput);
    // The message names the folder as trimmed, so " ./ma3 " appears in it as "./ma3".
    const std::string folder(trimSpace(typed));
#ifdef _WIN32
    const std::string start = "mit einem Laufwerk wie „C:\\“";
#else
    const std::string start = "mit „/“";
#endif
    EXPECT_EQ(saved.error().Message, std::string(kSettingsNotSavedPrefix) + "Der Downloadordner „" + folder +
                                         "“ ist kein absoluter Pfad; bitte einen vollständigen Pfad angeben, "
                                         "der " +
                                         start + " beginnt. Der bisherige Ordner „" + rooted("/alt") +
                                         "“ bleibt.");
    EXPECT_EQ(readFile(cfg->place().Path).value_or("<fehlt>"), before);
    EXPECT_EQ(cfg->snapshot().DownloadDir, rooted("/alt"));
    EXPECT_TRUE(cfg->snapshot().Enabled.at("full"));
    EXPECT_EQ(entries->calls(), Calls{});
  }
}

// A folder with a control character (a NUL would cut it short where the system reads it,
// while the message names the whole text) and, on Windows, a folder with a device name, a
// stream or a device path is refused like a relative one: a message naming it with its
// control characters written out, and nothing changed.
TEST_F(SaveSettingsTest, ADamagedDownloadFolderIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(cfg->apply([](ConfigData& d) { d.DownloadDir = rooted("/alt"); }));
  struct Case {
    std::string Typed, Message;
  };
  // The NUL is added as a string of length one, because building a std::string from a literal
  // would stop at it. In the messages each control character appears as \x and two hex digits, so
  // the line break in the second case becomes \x0A.
  std::vector<Case> cases = {
      {rooted("/neu") + std::string(1, '\0') + "x",
       "„" + rooted("/neu") + "\\x00x“ enthält ein Steuerzeichen"},
      {rooted("/n\neu"), "„" + rooted("/n\\x0Aeu") + "“ enthält ein Steuerzeichen"},
      {rooted("/neu\x7F"), "„" + rooted("/neu\\x7F") + "“ enthält ein Steuerzeichen"},
  };
#ifdef _WIN32
  cases.push_back({"C:\\dl\\CON", "„C:\\dl\\CON“ enthält den Windows-Gerätenamen „CON“"});
  cases.push_back(
      {"C:\\dl\\ads:stream",
       "„C:\\dl\\ads:stream“ enthält einen Doppelpunkt außerhalb der Laufwerksangabe („ads:stream“)"});
  cases.push_back({"\\\\.\\C:\\dl", "„\\\\.\\C:\\dl“ ist ein Gerätepfad"});
#endif
  for (const Case& c : cases) {
    // The typed text itself could hold a NUL or a line break, so the trace shows its written-out
    // form.
    SCOPED_TRACE(shownPath(c.Typed));
    const std::string before = readFile(cfg->place().Path).value_or("<fehlt>");
    Settings wanted = settingsNow();
    wanted.DownloadDir = c.Typed;
    wanted.Enabled["full"] = false;
    Expected<SavedSettings> saved = save(wanted);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Kind, ErrorKind::InvalidInput);
    // These folders have a fault other than being relative, so the advice is to choose another
    // folder rather than to type a full path.
    EXPECT_EQ(saved.error().Message, std::string(kSettingsNotSavedPrefix) + "Der Downloadordner " +
                                         c.Message +
                                         "; bitte einen anderen Ordner angeben. Der bisherige Ordner „" +
                                         rooted("/alt") + "“ bleibt.");
    EXPECT_EQ(readFile(cfg->place().Path).value_or("<fehlt>"), before);
    EXPECT_EQ(cfg->snapshot().DownloadDir, rooted("/alt"));
    EXPECT_TRUE(cfg->snapshot().Enabled.at("full"));
  }
}

TEST_F(SaveSettingsTest, OnlyThePackagesSentChangeAndUnknownKeysAreStoredAsSent) {
  ASSERT_TRUE(cfg->apply([](ConfigData& d) { d.Enabled["viz_key"] = false; }));
  // Deliberately not taken from settingsNow(), which would send the whole package list. With two
  // keys sent, a save that replaced the stored map instead of merging into it would lose the
  // others.
  Settings wanted;
  wanted.Enabled = {{"software", false}, {"zukunft", true}};
  Expected<SavedSettings> saved = save(wanted);
  ASSERT_TRUE(saved) << saved.error().Message;

  // "software" comes from the request, "viz_key" keeps the false stored above, "zukunft" is added,
  // and the remaining three keep the true they had before.
  const std::map<std::string, bool> want{{"software", false}, {"onpc_win", true}, {"full", true},
                                         {"onpc_mac", true},  {"viz_key", false}, {"zukunft", true}};
  EXPECT_EQ(onDisk().Enabled, want);
  EXPECT_EQ(saved->Reached.Enabled, want);
}

TEST_F(SaveSettingsTest, TheHandOffOptionsKeepTheirValueWhenTheSwitchFails) {
  // A row reads as stored options, wanted options, failing call, then the expected calls, options
  // and lines. A failed switch leaves the option at its old value: with Vielfalto stored as on and
  // wanted off, a failing removal gives on again, as the group is still there. Where wanted equals
  // stored, no call is expected.
  struct Case {
    const char* name;
    bool stapeloBefore, vielfaltoBefore;
    bool stapeloWanted, vielfaltoWanted;
    const char* failing;  // the hand-off call that fails, or ""
    Calls calls;
    bool stapeloAfter, vielfaltoAfter;
    Calls messages;
  } cases[] = {
      {"Stapelo on", false, false, true, false, "", {"enableHandOff"}, true, false, {}},
      {"Stapelo on fails",
       false,
       false,
       true,
       false,
       "enableHandOff",
       {"enableHandOff"},
       false,
       false,
       {"Stapelo-Updatestick: kaputt"}},
      {"Stapelo off touches nothing", true, false, false, false, "", {}, false, false, {}},
      {"Vielfalto on leaves Stapelo off",
       false,
       false,
       false,
       true,
       "",
       {"enableExtraGroup"},
       false,
       true,
       {}},
      {"Vielfalto on fails",
       false,
       false,
       false,
       true,
       "enableExtraGroup",
       {"enableExtraGroup"},
       false,
       false,
       {"Vielfalto: kaputt"}},
      {"Vielfalto off", true, true, true, false, "", {"disableExtraGroup"}, true, false, {}},
      {"Vielfalto off fails",
       false,
       true,
       false,
       false,
       "disableExtraGroup",
       {"disableExtraGroup"},
       false,
       true,
       {"Vielfalto: kaputt"}},
      {"both on, Stapelo fails, Vielfalto still tried",
       false,
       false,
       true,
       true,
       "enableHandOff",
       {"enableHandOff", "enableExtraGroup"},
       false,
       true,
       {"Stapelo-Updatestick: kaputt"}},
  };
  for (const Case& c : cases) {
    auto fake = std::make_shared<testkit::FakeHandOffSwitches>();
    if (*c.failing) fake->failCall(c.failing, "kaputt");
    switches = fake.get();
    ASSERT_TRUE(cfg->apply([&](ConfigData& d) {
      d.Stapelo = c.stapeloBefore;
      d.Vielfalto = c.vielfaltoBefore;
    }));
    Settings wanted = settingsNow();
    wanted.Stapelo = c.stapeloWanted;
    wanted.Vielfalto = c.vielfaltoWanted;

    Expected<SavedSettings> saved = save(wanted);
    ASSERT_TRUE(saved) << c.name;
    EXPECT_EQ(fake->calls(), c.calls) << c.name;
    EXPECT_EQ(saved->Messages, c.messages) << c.name;
    EXPECT_EQ(saved->Reached.Stapelo, c.stapeloAfter) << c.name;
    EXPECT_EQ(saved->Reached.Vielfalto, c.vielfaltoAfter) << c.name;
    // The options are stored by saves of their own after step 1, so the file is checked as well as
    // the record read back.
    EXPECT_EQ(onDisk().Stapelo, c.stapeloAfter) << c.name;
    EXPECT_EQ(onDisk().Vielfalto, c.vielfaltoAfter) << c.name;
  }
}

TEST_F(SaveSettingsTest, EveryStepIsTriedAndTheLinesComeInTheirOrder) {
  entries->failAutostart("Autostart-Eintrag kaputt");
  entries->failDesktop("Desktop-Eintrag kaputt");
  handOff->failCall("enableHandOff", "Stapelo kaputt");
  handOff->failCall("enableExtraGroup", "Vielfalto kaputt");
  Settings wanted = settingsNow();
  wanted.DownloadDir = rooted("/neu");
  wanted.Desktop = wanted.Autostart = wanted.Stapelo = wanted.Vielfalto = true;

  Expected<SavedSettings> saved = save(wanted);
  ASSERT_TRUE(saved) << saved.error().Message;
  // The two hand-off lines stand between autostart and the desktop entry, although the entries
  // come from one object; the lines follow the steps, not the part that failed.
  EXPECT_EQ(saved->Messages,
            (Calls{"Autostart: Autostart-Eintrag kaputt", "Stapelo-Updatestick: Stapelo kaputt",
                   "Vielfalto: Vielfalto kaputt", "Desktop-Verknüpfung: Desktop-Eintrag kaputt"}));
  EXPECT_EQ(entries->calls(), (Calls{"setAutostart(an)", "setDesktop(an)"}));
  EXPECT_EQ(handOff->calls(), (Calls{"enableHandOff", "enableExtraGroup"}));
  const Settings reached = saved->Reached;
  // The record is read back after the steps and does not echo the request: all four were wanted
  // on, and all four are still off.
  EXPECT_FALSE(reached.Desktop || reached.Autostart || reached.Stapelo || reached.Vielfalto);
  EXPECT_EQ(reached.DownloadDir, rooted("/neu")) << "the settings saved first stay saved";
}

TEST_F(SaveSettingsTest, AutostartAndDesktopAreSwitchedBothWaysAndReadBack) {
  Settings wanted = settingsNow();
  wanted.Desktop = wanted.Autostart = true;
  Expected<SavedSettings> saved = save(wanted);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->Reached.Desktop && saved->Reached.Autostart);
  EXPECT_TRUE(pathExists(entries->desktopFile()) && pathExists(entries->autostartFile()));

  wanted.Desktop = wanted.Autostart = false;
  saved = save(wanted);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->Reached.Desktop || saved->Reached.Autostart);
  // Within each save autostart comes before the desktop entry. The second save calls both again
  // because the first one really changed what exists.
  EXPECT_EQ(entries->calls(),
            (Calls{"setAutostart(an)", "setDesktop(an)", "setAutostart(aus)", "setDesktop(aus)"}));
}

TEST_F(SaveSettingsTest, ADesktopEntryDeletedByHandShowsAsOffAndIsMadeAgain) {
  ASSERT_TRUE(entries->setDesktop(OnOff::On));
  ASSERT_TRUE(removeFile(entries->desktopFile()));
  Settings shown = settingsNow();
  EXPECT_FALSE(shown.Desktop);

  shown.Desktop = true;  // the box ticked again
  Expected<SavedSettings> saved = save(shown);
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_TRUE(saved->Messages.empty());
  EXPECT_TRUE(saved->Reached.Desktop);
  EXPECT_TRUE(pathExists(entries->desktopFile()));
  // The first call is this test's own preparation, the second comes from the save. It would be
  // missing if the save compared with the last request instead of with what exists.
  EXPECT_EQ(entries->calls(), (Calls{"setDesktop(an)", "setDesktop(an)"}));
}

TEST_F(SaveSettingsTest, WhenTheFirstSaveFailsNothingElseIsTried) {
  const std::string settingsFolder = t.env.Dirs.Config + "/Pultwacht";
  // Two obstacles stop the store at different points: a plain file keeps the settings folder from
  // being created, and a folder in the file's place cannot be read as a file.
  struct Case {
    const char* name;
    std::function<void()> block;
    std::string reason;  // how the store's message begins
  } cases[] = {
      {"a file where the settings folder goes", [&] { std::ofstream(settingsFolder) << "im Weg"; },
       "Ordner kann nicht angelegt werden: " + testkit::native(settingsFolder)},
      {"a folder where the settings file goes",
       [&] { std::filesystem::create_directories(cfg->place().Path); },
       "Datei kann nicht gelesen werden: " + cfg->place().Path},
  };
  for (const Case& c : cases) {
    // Clears the obstacle of the round before. The parent folder is then made sure of, since
    // opening a file for writing creates no folders.
    std::filesystem::remove_all(settingsFolder);
    std::filesystem::create_directories(t.env.Dirs.Config);
    c.block();
    Settings wanted = settingsNow();
    wanted.DownloadDir = rooted("/neu");
    wanted.Desktop = wanted.Autostart = wanted.Stapelo = wanted.Vielfalto = true;

    Expected<SavedSettings> saved = save(wanted);
    ASSERT_FALSE(saved) << c.name;
    // Only the beginning is compared, so any detail that follows the path in the store's message
    // does not matter.
    EXPECT_TRUE(
        saved.error().Message.starts_with("Einstellungen konnten nicht gespeichert werden: " + c.reason))
        << c.name << ": " << saved.error().Message;
    EXPECT_EQ(entries->calls(), Calls{}) << c.name;
    EXPECT_EQ(handOff->calls(), Calls{}) << c.name;
    EXPECT_FALSE(pathExists(entries->desktopFile()) || pathExists(entries->autostartFile())) << c.name;
    EXPECT_FALSE(cfg->stapeloOn() || cfg->vielfaltoOn()) << c.name;
    // What step 1 changed holds for this run and is written by the next save that works.
    EXPECT_EQ(cfg->snapshot().DownloadDir, rooted("/neu")) << c.name;
  }
  // With the obstacle gone, recording a download is the next save that works, and it has to carry
  // the pending folder along.
  std::filesystem::remove_all(settingsFolder);
  ASSERT_TRUE(cfg->recordDownload("software", "2.2.1.1"));
  EXPECT_EQ(onDisk().DownloadDir, rooted("/neu"));
  EXPECT_FALSE(onDisk().Stapelo) << "the options were never switched";
}

TEST_F(SaveSettingsTest, StapeloNotSetUpLeavesTheOptionOffWithOneLine) {
  useRealStapelo();
  const std::string searched = testkit::native(t.env.Dirs.Config + "/Stapelo/einstellungen.json");
  Settings wanted = settingsNow();
  // Makes sure that the hand-off is really not set up here; otherwise the switch below could
  // succeed and the test would show nothing.
  ASSERT_FALSE(wanted.StapeloOK);
  wanted.Stapelo = true;

  Expected<SavedSettings> saved = save(wanted);
  // A failed switch does not fail the save: the result still holds a value, and the trouble
  // appears only as a line in Messages.
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_EQ(saved->Messages,
            Calls{"Stapelo-Updatestick: Stapelo ist nicht eingerichtet. (gesucht: " + searched + ")"});
  EXPECT_FALSE(saved->Reached.Stapelo);
  EXPECT_FALSE(saved->Reached.StapeloOK);
  EXPECT_FALSE(onDisk().Stapelo);
}

TEST_F(SaveSettingsTest, VielfaltoOffWithStapeloNotSetUpIsNoFailure) {
  useRealStapelo();
  ASSERT_TRUE(cfg->apply([](ConfigData& d) { d.Vielfalto = true; }));
  Settings wanted = settingsNow();
  // Removing a group that cannot exist has to count as success. If it failed, the option would go
  // back to its stored value, on, and could not be switched off while Stapelo is not set up.
  wanted.Vielfalto = false;

  Expected<SavedSettings> saved = save(wanted);
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_TRUE(saved->Messages.empty()) << saved->Messages.front();
  EXPECT_FALSE(saved->Reached.Vielfalto);
  EXPECT_FALSE(onDisk().Vielfalto);
}

TEST_F(SaveSettingsTest, SwitchingStapeloOnBeforeAnyCheckPreparesTheGroupWithAnEmptyIndex) {
  const std::string groups = t.home() + "/Gruppen";
  // Has to come before useRealStapelo(), which works out the place from the environment.
  t.env.StapeloSettings = t.home() + "/stapelo.json";
  // dump() adds the quotes and escapes backslashes, so a Windows path is valid JSON too. The
  // unnamed stream is closed at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(t.env.StapeloSettings) << R"({"StoragePath": )" << nlohmann::json(groups).dump() << "}";
  useRealStapelo();
  Settings wanted = settingsNow();
  ASSERT_TRUE(wanted.StapeloOK);
  wanted.Stapelo = true;

  Expected<SavedSettings> saved = save(wanted);
  ASSERT_TRUE(saved) << saved.error().Message;
  EXPECT_TRUE(saved->Messages.empty()) << saved->Messages.front();
  EXPECT_TRUE(saved->Reached.Stapelo);
  // No check has run, so the hand-off is given a null result and has no archive to catch up with;
  // the group's index must be written all the same.
  EXPECT_TRUE(pathExists(groups + "/Wachtfirmware/wachtfirmware.json"));
  // Vielfalto is off both in the request and in the store, so its step is skipped and its group
  // must not appear.
  EXPECT_FALSE(pathExists(groups + "/Vielfalto"));
}

}  // namespace
}  // namespace pultwacht
