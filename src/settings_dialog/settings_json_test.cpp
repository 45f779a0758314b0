#include "settings_dialog/settings_json.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

TEST(SettingsFromJson, ReadsTheSixMembersTheWayADecoderFillsARecord) {
  struct Case {
    const char* name;
    const char* json;
    Settings want;
  } cases[] = {
      {"all six members",
       R"({"enabled":{"software":false,"viz_key":true},"downloadDir":" /srv/ma3 ","desktop":true,
           "autostart":true,"stapelo":true,"vielfalto":true})",
       Settings{{{"software", false}, {"viz_key", true}}, " /srv/ma3 ", true, true, true, true, false}},
      {"members left out stay empty and false", "{}", Settings{}},
      {"null members count as left out",
       R"({"enabled":null,"downloadDir":null,"desktop":null,"autostart":null,"stapelo":null,"vielfalto":null})",
       Settings{}},
      {"a null entry of the package list reads as false", R"({"enabled":{"full":null}})",
       Settings{{{"full", false}}, "", false, false, false, false, false}},
      {"keys outside the catalogue are kept", R"({"enabled":{"neu":true}})",
       Settings{{{"neu", true}}, "", false, false, false, false, false}},
      {"stapeloAvailable is output only", R"({"stapeloAvailable":true})", Settings{}},
      {"unknown members are ignored", R"({"theme":"dunkel","desktop":true})",
       Settings{{}, "", true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    Expected<Settings> got = settingsFromJson(Json::parse(c.json));
    ASSERT_TRUE(got) << c.name << ": " << got.error().Message;
    EXPECT_EQ(toJson(*got), toJson(c.want)) << c.name;
  }
}

TEST(SettingsFromJson, AMemberOfTheWrongTypeRejectsTheRecordNamingMemberAndTypes) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"desktop":1})", "json: desktop: Zahl kann nicht als Wahrheitswert gelesen werden"},
      {R"({"autostart":"true"})", "json: autostart: Text kann nicht als Wahrheitswert gelesen werden"},
      {R"({"stapelo":[]})", "json: stapelo: Liste kann nicht als Wahrheitswert gelesen werden"},
      {R"({"vielfalto":{}})", "json: vielfalto: Objekt kann nicht als Wahrheitswert gelesen werden"},
      {R"({"downloadDir":false})", "json: downloadDir: Wahrheitswert kann nicht als Text gelesen werden"},
      {R"({"downloadDir":2.5})", "json: downloadDir: Zahl kann nicht als Text gelesen werden"},
      {R"({"enabled":["software"]})", "json: enabled: Liste kann nicht als Objekt gelesen werden"},
      {R"({"enabled":{"software":true,"full":"ja"}})",
       "json: enabled.full: Text kann nicht als Wahrheitswert gelesen werden"},
      {R"("einstellungen")", "json: Einstellungen: Text kann nicht als Objekt gelesen werden"},
      {R"([])", "json: Einstellungen: Liste kann nicht als Objekt gelesen werden"},
      // Not "switch everything off": a page that sends nothing meant nothing.
      {"null", "json: Einstellungen: null kann nicht als Objekt gelesen werden"},
  };
  for (const Case& c : cases) {
    Expected<Settings> got = settingsFromJson(Json::parse(c.json));
    ASSERT_FALSE(got) << c.json;
    EXPECT_EQ(got.error().Kind, ErrorKind::InvalidInput) << c.json;
    EXPECT_EQ(got.error().Message, c.message) << c.json;
  }
}

}  // namespace
}  // namespace pultwacht
