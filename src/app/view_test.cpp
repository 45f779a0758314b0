/*
 * Checks the view from both ends: the states and texts buildView works out, and the exact JSON the
 * page receives. Most tests share one sample result with five packages and vary only the settings,
 * so a difference between rows comes from what the settings record or what lies in the folder. One
 * test also follows the notice into the terminal table.
 */
#include "app/view.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/cli.h"
#include "testsupport/fake_vendor.h"

namespace pultwacht {
namespace {

using testkit::TempDir;

// Four packages have a file on the page; viz_key has only an archive entry, so it comes out as
// Missing. The archive lists are of different lengths (two for software, one for viz_key, none for
// the rest) to make the older counts distinguishable.
std::shared_ptr<const CheckResult> sampleResult() {
  CheckResult r;
  r.Version = "2.2.1.1";
  r.Files["software"] = {"u", "grandMA3_stick_v2.2.1.1.zip", "t"};
  r.Files["onpc_win"] = {"u", "grandMA3_onPC_win_v2.2.1.1.zip", "t"};
  r.Files["full"] = {"u", "grandMA3_v2.2.1.1_full_package.zip", "t"};
  r.Files["onpc_mac"] = {"u", "grandMA3_onPC_mac_v2.2.1.1.zip", "t"};
  for (const char* k : {"software", "onpc_win", "full", "onpc_mac", "viz_key"}) r.Archive[k] = {};
  r.Archive["software"] = {{"2.1.1.2", {}}, {"2.0.2.0", {}}};
  r.Archive["viz_key"] = {{"2.1.1.2", {}}};
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so 125 and 2 mean March 2025.
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  // Lets mktime decide whether summer time applies. It reads the fields as local time, and
  // formatCheckTime converts back to local time, so 14:05 is expected in whatever zone the test
  // runs.
  t.tm_isdst = -1;
  r.CheckedAt = std::chrono::system_clock::from_time_t(std::mktime(&t));
  return std::make_shared<const CheckResult>(std::move(r));
}

TEST(BuildView, WithoutResultHasOnlyTheFolder) {
  ConfigData cfg = defaultConfigData("/home/x/Downloads/grandMA3");
  cfg.DownloadDir = "/dl";
  // Compared as whole text, which fixes the member order as well as the values.
  EXPECT_EQ(toJsonText(toJson(buildView(nullptr, cfg))),
            R"({"version":"","checkedAt":"","packages":[],"newCount":0,"downloadDir":"/dl","notice":""})");
}

// A problem with the settings reaches the page and the table: the folder from the file that
// is not used, or no folder at all (no home).
TEST(BuildView, NamesTheSettingsProblem) {
  ConfigData cfg = defaultConfigData("/home/x/Downloads/grandMA3");
  EXPECT_EQ(buildView(nullptr, cfg).Notice, "");
  // A relative path, which is the reason the sentence below gives. DownloadDir keeps its default
  // and is named as the replacement.
  cfg.RefusedDownloadDir = "dl";
  EXPECT_EQ(
      toJson(buildView(sampleResult(), cfg))["notice"],
      "Der Downloadordner „dl“ aus der Einstellungsdatei ist kein absoluter Pfad und wird nicht verwendet; "
      "stattdessen wird „/home/x/Downloads/grandMA3“ verwendet.");
  EXPECT_NE(renderViewTable(buildView(sampleResult(), cfg)).find("Hinweis:          Der Downloadordner „dl“"),
            std::string::npos);
  ConfigData none = defaultConfigData("");
  EXPECT_NE(buildView(nullptr, none).Notice.find("Kein Downloadordner"), std::string::npos);
}

// A folder refused for a control character is named with the character written out, so
// the page and the terminal show what the file holds, and with the reason it was refused.
TEST(BuildView, NamesADamagedFolderWithItsControlCharactersShown) {
  ConfigData cfg = defaultConfigData("/home/x/Downloads/grandMA3");
  // Put together in pieces, because a plain literal converted to a string would end at the NUL.
  // The NUL must show as \x00 and the line feed as \x0A.
  cfg.RefusedDownloadDir = std::string("/dl") + '\0' + "x\n";
  EXPECT_EQ(buildView(nullptr, cfg).Notice,
            "Der Downloadordner „/dl\\x00x\\x0A“ aus der Einstellungsdatei enthält ein Steuerzeichen und "
            "wird nicht "
            "verwendet; stattdessen wird „/home/x/Downloads/grandMA3“ verwendet.");
#ifdef _WIN32
  cfg.RefusedDownloadDir = "C:\\dl\\CON";
  EXPECT_EQ(
      buildView(nullptr, cfg).Notice,
      "Der Downloadordner „C:\\dl\\CON“ aus der Einstellungsdatei enthält den Windows-Gerätenamen „CON“ und "
      "wird nicht verwendet; stattdessen wird „/home/x/Downloads/grandMA3“ verwendet.");
#endif
}

TEST(BuildView, GivesEachPackageItsState) {
  TempDir dir;
  ConfigData cfg = defaultConfigData("/home/x/Downloads/grandMA3");
  // The recorded files are looked for here, so the test controls which of them exist.
  cfg.DownloadDir = dir.path();
  cfg.Downloaded = {{"onpc_win", "2.2.1.1"},    // file present: current
                    {"full", "2.2.1.1"},        // file absent: gone
                    {"onpc_mac", "2.2.1.1.0"},  // other spelling: new
                    {"viz_key", "2.1.1.2"}};    // not on the page: missing
  // Only its existence counts, so one byte of content will do.
  std::ofstream(dir.file("grandMA3_onPC_win_v2.2.1.1.zip")) << "x";

  View v = buildView(sampleResult(), cfg);
  EXPECT_EQ(v.Version, "2.2.1.1");
  EXPECT_EQ(v.CheckedAt, "07.03.2025 14:05");
  struct Want {
    const char* key;
    PkgState state;
    const char* json;  // the state's name for the page
    const char* have;
    const char* file;
    int older;
  } want[] = {
      {"software", PkgState::New, "new", "", "grandMA3_stick_v2.2.1.1.zip", 2},
      {"onpc_win", PkgState::Current, "current", "2.2.1.1", "grandMA3_onPC_win_v2.2.1.1.zip", 0},
      {"full", PkgState::Gone, "gone", "2.2.1.1", "grandMA3_v2.2.1.1_full_package.zip", 0},
      {"onpc_mac", PkgState::New, "new", "2.2.1.1.0", "grandMA3_onPC_mac_v2.2.1.1.zip", 0},
      {"viz_key", PkgState::Missing, "missing", "2.1.1.2", "", 1},
  };
  // Fatal on failure, since the loop indexes both lists by the same number.
  ASSERT_EQ(v.Packages.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const PkgView& p = v.Packages[i];
    EXPECT_EQ(p.Key, want[i].key);
    EXPECT_EQ(p.State, want[i].state) << p.Key;
    EXPECT_EQ(toJson(p)["state"], want[i].json) << p.Key;
    EXPECT_EQ(p.Have, want[i].have) << p.Key;
    EXPECT_EQ(p.File, want[i].file) << p.Key;
    EXPECT_EQ(p.Older, want[i].older) << p.Key;
  }
  // software, which was never downloaded, and onpc_mac, whose recorded 2.2.1.1.0 is not the same
  // text as 2.2.1.1.
  EXPECT_EQ(v.NewCount, 2);

  // Putting the missing file back makes it current without a new check.
  std::ofstream(dir.file("grandMA3_v2.2.1.1_full_package.zip")) << "x";
  // Index 2 is the full package, Gone until now. The settings are unchanged; only the file is new.
  EXPECT_EQ(buildView(sampleResult(), cfg).Packages[2].State, PkgState::Current);
}

TEST(BuildView, DisabledPackagesHaveNoRowAndDoNotCount) {
  ConfigData cfg = defaultConfigData("/home/x/Downloads/grandMA3");
  cfg.Enabled["software"] = false;
  cfg.Enabled.erase("onpc_win");  // a missing key counts as off
  View v = buildView(sampleResult(), cfg);
  // Five packages less the two switched off leaves full, onpc_mac and viz_key. The first two are
  // New and viz_key is Missing, hence the count of 2 below.
  ASSERT_EQ(v.Packages.size(), 3u);
  EXPECT_EQ(v.Packages[0].Key, "full");
  EXPECT_EQ(v.NewCount, 2);
}

TEST(BuildView, NoEnabledPackageStillEncodesAnArray) {
  ConfigData cfg = defaultConfigData("/home/x/Downloads/grandMA3");
  // Switches off every entry but keeps the keys, so this takes the false branch and not the absent
  // one.
  for (auto& [k, on] : cfg.Enabled) on = false;
  Json j = toJson(buildView(sampleResult(), cfg));
  EXPECT_TRUE(j["packages"].is_array());
  EXPECT_EQ(j["newCount"], 0);
}

TEST(ViewJson, KeepsMemberOrder) {
  ConfigData cfg = defaultConfigData("/home/x/Downloads/grandMA3");
  cfg.DownloadDir = "/d";
  // Replaces the whole map, leaving a single row and an expected text short enough to compare in
  // full.
  cfg.Enabled = {{"viz_key", true}};
  EXPECT_EQ(toJsonText(toJson(buildView(sampleResult(), cfg))),
            R"({"version":"2.2.1.1","checkedAt":"07.03.2025 14:05","packages":[{"key":"viz_key",)"
            R"("name":"grandMA3 Software für viz-key und net duct","badge":"VIZ","state":"missing",)"
            R"("have":"","file":"","older":1}],"newCount":0,"downloadDir":"/d","notice":""})");
}

}  // namespace
}  // namespace pultwacht
