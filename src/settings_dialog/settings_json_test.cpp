/*
 * Checks the decoding of the page's record with two tables of JSON texts: one of records that must
 * be accepted, with the Settings each should give, and one of records that must be refused, with
 * the exact message. Each text is parsed first, so the cases are about the shape of valid JSON and
 * not about broken syntax.
 */
#include "settings_dialog/settings_json.h"

#include <gtest/gtest.h>

namespace pultwacht {
namespace {

TEST(SettingsFromJson, ReadsTheSixMembersTheWayADecoderFillsARecord) {
  struct Case {
    const char* name;
    const char* json;
    // Filled by position, in the order the struct declares its members, so a new member in the
    // middle of Settings would shift the values in the table below. The last one is StapeloOK,
    // which stays false even when the page sends "stapeloAvailable" as true.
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
    // Compared in JSON form, which carries StapeloOK too and lets a failure print both records.
    EXPECT_EQ(toJson(*got), toJson(c.want)) << c.name;
  }
}

// Most cases hold a single fault, so the message can only come from that member. In the "enabled"
// case with two entries, "software" is valid and "full" is not, which shows that the message names
// the entry and not just the map. The whole numbers and fractions are both reported as "Zahl".
TEST(SettingsFromJson, AMemberOfTheWrongTypeRejectsTheRecordNamingMemberAndTypes) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"desktop":1})", "Ungültiger Aufruf: desktop: Wahrheitswert erwartet, Zahl erhalten."},
      {R"({"autostart":"true"})", "Ungültiger Aufruf: autostart: Wahrheitswert erwartet, Text erhalten."},
      {R"({"stapelo":[]})", "Ungültiger Aufruf: stapelo: Wahrheitswert erwartet, Liste erhalten."},
      {R"({"vielfalto":{}})", "Ungültiger Aufruf: vielfalto: Wahrheitswert erwartet, Objekt erhalten."},
      {R"({"downloadDir":false})", "Ungültiger Aufruf: downloadDir: Text erwartet, Wahrheitswert erhalten."},
      {R"({"downloadDir":2.5})", "Ungültiger Aufruf: downloadDir: Text erwartet, Zahl erhalten."},
      {R"({"enabled":["software"]})", "Ungültiger Aufruf: enabled: Objekt erwartet, Liste erhalten."},
      {R"({"enabled":{"software":true,"full":"ja"}})",
       "Ungültiger Aufruf: enabled.full: Wahrheitswert erwartet, Text erhalten."},
      {R"("einstellungen")", "Ungültiger Aufruf: Einstellungen: Objekt erwartet, Text erhalten."},
      {R"([])", "Ungültiger Aufruf: Einstellungen: Objekt erwartet, Liste erhalten."},
      // Not "switch everything off": a page that sends nothing meant nothing.
      {"null", "Ungültiger Aufruf: Einstellungen: Objekt erwartet, kein Wert erhalten."},
  };
  for (const Case& c : cases) {
    Expected<Settings> got = settingsFromJson(Json::parse(c.json));
    ASSERT_FALSE(got) << c.json;
    // The kind is checked as well as the text, as callers receive both in the error.
    EXPECT_EQ(got.error().Kind, ErrorKind::InvalidInput) << c.json;
    EXPECT_EQ(got.error().Message, c.message) << c.json;
  }
}

}  // namespace
}  // namespace pultwacht
