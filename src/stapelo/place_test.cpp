/*
 * Checks how the two group folders are worked out from a settings file, starting with the smallest
 * steps. Variable expansion and key lookup are called directly with small tables; the fixture
 * tests write a settings file, ask for a folder and compare the path, or the kind and text of the
 * error. The fixture's `pauses` list records the waits between reads, which tells a failure that
 * is retried from one that is reported at once. The file is read anew on each call, so one fixture
 * can run through many settings texts in a row.
 */
#include "stapelo/place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "stapelo/json_fields.h"
#include "stapelo/test_fixture.h"

namespace pultwacht {
namespace {

using testkit::StapeloTest;
using testkit::writeBytes;

// The returned lookup owns its map, so it stays usable after the argument is gone. An unknown name
// gives nullopt and a known one its value, even if that is ""; the tests need both, since
// expansion reports the two alike as having no value.
EnvLookup varsOf(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    // The map compares std::string keys, so the view has to become a string before the search.
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ExpandVars, ReplacesPosixReferencesAndLeavesEverythingElse) {
  // A, B and A_B have different values so that the output shows which name was taken: "$A_B" gives
  // 2, while stopping at the shorter name A would give "1_B".
  const EnvLookup vars = varsOf({{"A", "1"}, {"A_B", "2"}, {"B", "3"}, {"HOME", "/home/ma"}, {"EMPTY", ""}});
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"$HOME/Gruppen", "/home/ma/Gruppen"},
      {"${HOME}/Gruppen", "/home/ma/Gruppen"},
      {"$A_B", "2"},      // the longest name counts
      {"${A}_B", "1_B"},  // braces end the name
      {"$A-b", "1-b"},    // "-" is no name character
      {"x${A}y$B", "x1y3"},
      {"$UNSET/x", "/x"},  // not set: empty
      {"${UNSET}", ""},
      {"$EMPTY|", "|"},
      {"$", "$"},  // a dollar sign followed by nothing, or by anything else, stays
      {"a$", "a$"},
      {"$$", "$$"},
      {"$-x", "$-x"},
      {"$ /x", "$ /x"},
      {"${}", "${}"},  // an empty, unclosed or odd brace stays as written
      {"${A", "${A"},
      {"${A-B}", "${A-B}"},
      {"${A}}", "1}"},
      {"%A%", "%A%"},  // Windows references are not expanded
      {"/plain/path", "/plain/path"},
      {"$1x", ""},  // digits are name characters: "1x" is a name and not set
  };
  for (const Case& c : cases) EXPECT_EQ(expandVars(c.in, vars), c.out) << c.in;
  // Without a lookup the reference still disappears instead of staying as written: "$HOME" becomes
  // nothing and "/x" is left.
  EXPECT_EQ(expandVars("$HOME/x", EnvLookup{}), "/x");  // no lookup: nothing is set

  // The names without a value are reported, so that the caller can refuse the path.
  std::vector<std::string> unset;
  // $A gives 1, the next two references give nothing and the last dollar sign is plain text, so
  // three slashes stand in a row. Neither A, which has a value, nor the lone "$", which is no
  // reference, is reported.
  EXPECT_EQ(expandVars("$A/${UNSET}/$EMPTY/$", vars, &unset), "1///$");
  EXPECT_EQ(unset, (std::vector<std::string>{"UNSET", "EMPTY"}));
}

// The fourth case rules out a search that simply keeps the last match: a later key in another
// letter case must not displace the exact one. Letter case is the one difference allowed, so
// "Storage_Path" is not found.
TEST(FindField, PrefersTheExactKeyElseTheLastOneInAnyCase) {
  struct Case {
    const char* json;
    const char* value;  // nullptr: not found
  } cases[] = {
      {R"({"StoragePath":"exact"})", "exact"},
      {R"({"storagepath":"lower"})", "lower"},
      {R"({"STORAGEPATH":"upper","StoragePath":"exact"})", "exact"},
      {R"({"StoragePath":"exact","storagePATH":"later"})", "exact"},
      {R"({"storagepath":"first","STORAGEPATH":"last"})", "last"},
      {R"({"Storage_Path":"x"})", nullptr},
      {R"({})", nullptr},
  };
  for (const Case& c : cases) {
    // The document has to keep the keys in the order of the text. Sorted by bytes, "STORAGEPATH"
    // would come before "storagepath", and the last match in the fifth case would be "first".
    Expected<OrderedJson> doc = parseOrderedJsonText(c.json);
    ASSERT_TRUE(doc) << c.json;
    const OrderedJson* v = findField(*doc, "StoragePath");
    if (!c.value) {
      EXPECT_EQ(v, nullptr) << c.json;
    } else {
      // Ends the test when nothing was found, because the next line dereferences the pointer.
      ASSERT_NE(v, nullptr) << c.json;
      EXPECT_EQ(v->get<std::string>(), c.value) << c.json;
    }
  }
}

class PlaceTest : public StapeloTest {};

// Follows a value through trimming, expansion and cleaning: "/srv//a/./b/../c/" becomes "/srv/a/c"
// before the group's name is joined on. A value holding just a no-break space (the bytes C2 A0)
// counts as blank, so trimming has to know more than the ASCII blanks.
TEST_F(PlaceTest, FindsTheGroupFolderFromStapelosSettings) {
  place.Vars = varsOf({{"HOME", "/home/ma"}, {"STAPELO", "/srv/stapelo"}, {"SUB", "Teil"}});
  const std::string fallback = documents + "/Stapelo/Gruppen/Wachtfirmware";
  struct Case {
    std::string name;
    std::string content;
    std::string dir;
  } cases[] = {
      {"plain", R"({"StoragePath": "/srv/gruppen"})", "/srv/gruppen/Wachtfirmware"},
      {"byte order mark", "\xEF\xBB\xBF{\"StoragePath\": \"/srv/gruppen\"}", "/srv/gruppen/Wachtfirmware"},
      {"other letter case", R"({"storagePATH": "/srv/b"})", "/srv/b/Wachtfirmware"},
      {"exact spelling wins", R"({"STORAGEPATH": "/x", "StoragePath": "/srv/a"})", "/srv/a/Wachtfirmware"},
      {"other keys ignored", R"({"Theme": 3, "StoragePath": "/srv/a", "Groups": [1]})",
       "/srv/a/Wachtfirmware"},
      {"trimmed", "{\"StoragePath\": \"  /srv/a \\t\\n\"}", "/srv/a/Wachtfirmware"},
      {"cleaned", R"({"StoragePath": "/srv//a/./b/../c/"})", "/srv/a/c/Wachtfirmware"},
      {"variables", R"({"StoragePath": "$HOME/Stapelo/${SUB}x"})", "/home/ma/Stapelo/Teilx/Wachtfirmware"},
      {"braced variable", R"({"StoragePath": "${STAPELO}/Gruppen"})", "/srv/stapelo/Gruppen/Wachtfirmware"},
      {"percent kept", R"({"StoragePath": "/srv/%APPDATA%"})", "/srv/%APPDATA%/Wachtfirmware"},
      {"blank", R"({"StoragePath": "   "})", fallback},
      {"unicode blank", "{\"StoragePath\": \"\xC2\xA0\"}", fallback},
      {"missing", R"({"Theme": "dark"})", fallback},
      {"null", R"({"StoragePath": null})", fallback},
  };
  for (const Case& c : cases) {
    settingsText(c.content);
    Expected<std::string> dir = stapeloGroupDir(place);
    ASSERT_TRUE(dir) << c.name << ": " << dir.error().Message;
    EXPECT_EQ(*dir, c.dir) << c.name;
    Expected<std::string> sibling = vielfaltoDir(place);
    ASSERT_TRUE(sibling) << c.name;
    // The sibling is worked out from the expected path: "/srv/a/Wachtfirmware" cut at its last
    // slash gives "/srv/a", and the other group's name is put behind it.
    EXPECT_EQ(*sibling, c.dir.substr(0, c.dir.rfind('/')) + "/Vielfalto") << c.name;
  }
  // The list is not cleared inside the loop, so this covers all the cases above: a file that can
  // be read causes no wait.
  EXPECT_TRUE(pauses.empty());
  // The root already ends in a slash; plain concatenation with another one would give
  // "//Wachtfirmware".
  settingsText(R"({"StoragePath": "/"})");
  EXPECT_EQ(*stapeloGroupDir(place), "/Wachtfirmware");
  EXPECT_EQ(*vielfaltoDir(place), "/Vielfalto");
}

// A file that was read but makes no sense gives InvalidInput at once. Positions count from 1: the
// broken JSON text has 16 characters, so it ends at column 17, and the NUL after "{}" is byte 3.
// That case passes its length of 4 to the string, because a plain literal would end at the NUL.
TEST_F(PlaceTest, DamagedSettingsNameTheFileAndTheProblem) {
  place.Vars = varsOf({{"HOME", "/home/ma"}, {"EMPTY", ""}});
  // Reasons such as "$UNSET " end in a space so that the whole variable name must match; a braced
  // reference is reported without its braces.
  struct Case {
    std::string name;
    std::string content;
    std::string reason;  // part of the message after the path
  } cases[] = {
      {"broken JSON", R"({"StoragePath": )",
       "Der Text bricht vorzeitig ab in Zeile 1, Spalte 17 (parse error"},
      {"empty file", "", "Der Text ist leer (parse error"},
      {"not text at all", "\xFF\xFE\x01\x02", "Zeile 1, Spalte 1 (parse error"},
      // A NUL ends the text for the parser; what follows it would go unread.
      {"a NUL byte", std::string("{}\x00{", 4), "Ein NUL-Zeichen steht im Text (Byte 3)"},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "Byte-Order-Markierung"},
      {"an array", R"(["/srv/a"])", "kein JSON-Objekt"},
      {"a number", "42", "kein JSON-Objekt"},
      {"StoragePath a number", R"({"StoragePath": 42})", "\"StoragePath\" ist kein Text"},
      {"StoragePath an object", R"({"storagepath": {"a": 1}})", "\"StoragePath\" ist kein Text"},
      {"relative", R"({"StoragePath": "Gruppen"})", "kein absoluter Pfad"},
      // A NUL would cut the folder short where the system reads it; it is shown written out.
      {"a NUL", R"({"StoragePath": "/srv/a\u0000b"})",
       "der Gruppenordner \"/srv/a\\x00b\" enthält ein Steuerzeichen"},
      {"a line break", R"({"StoragePath": "/srv/a\nb"})", "\"/srv/a\\x0Ab\" enthält ein Steuerzeichen"},
#ifdef _WIN32
      {"a device name", R"({"StoragePath": "C:\\srv\\nul"})",
       "der Gruppenordner \"C:\\srv\\nul\" enthält den Windows-Gerätenamen „nul“"},
      {"a stream", R"({"StoragePath": "C:\\srv\\a:b"})",
       "enthält einen Doppelpunkt außerhalb der Laufwerksangabe („a:b“)"},
#endif
      {"expands to nothing", R"({"StoragePath": "$UNSET_FOR_SURE"})", "$UNSET_FOR_SURE"},
      // An unset or empty variable never turns into a folder at the root ("/x").
      {"unset variable", R"({"StoragePath": "$UNSET/x"})",
       "die Variable $UNSET im Gruppenordner \"$UNSET/x\" ist nicht gesetzt oder leer"},
      {"unset braced variable", R"({"StoragePath": "/srv/${UNSET}/x"})", "$UNSET "},
      {"empty variable", R"({"StoragePath": "$EMPTY/x"})", "$EMPTY "},
      {"the second one unset", R"({"StoragePath": "$HOME/$UNSET"})", "$UNSET "},
      // Nested deeper than any settings file: damaged, not a crash.
      {"deep nesting",
       "{\"a\": " + std::string(60000, '[') + std::string(60000, ']') + ", \"StoragePath\": \"/srv/a\"}",
       "tiefer als 64 Ebenen verschachtelt"},
      {"deep nesting, cut off", "{\"a\": " + std::string(60000, '{'), "tiefer als 64 Ebenen"},
  };
  for (const Case& c : cases) {
    settingsText(c.content);
    Expected<std::string> dir = stapeloGroupDir(place);
    ASSERT_FALSE(dir) << c.name;
    EXPECT_EQ(dir.error().Kind, ErrorKind::InvalidInput) << c.name;
    // The lead is compared exactly, path included, while the reason is searched for, since details
    // of the parser may surround it.
    const std::string lead = "Einstellungen des Stapelos sind fehlerhaft (" + settings + "): ";
    EXPECT_EQ(dir.error().Message.substr(0, lead.size()), lead) << c.name;
    EXPECT_NE(dir.error().Message.find(c.reason), std::string::npos) << c.name << ": " << dir.error().Message;
  }
  EXPECT_TRUE(pauses.empty()) << "a damaged file is not read again";
}

TEST_F(PlaceTest, WithoutADocumentsFolderTheDefaultIsRefusedRatherThanMadeRelative) {
  place.DocumentsDir.clear();
  // The settings themselves are valid and name no folder, so the default applies. With an empty
  // documents folder it would be the relative "Stapelo/Gruppen", which would depend on the working
  // directory.
  settingsText("{}");
  Expected<std::string> dir = stapeloGroupDir(place);
  ASSERT_FALSE(dir);
  EXPECT_NE(dir.error().Message.find("Stapelo/Gruppen"), std::string::npos) << dir.error().Message;
}

TEST_F(PlaceTest, StapeloNotSetUpIsItsOwnKind) {
  // No place to look at all: the bare message.
  StapeloPlace nowhere = place;
  nowhere.SettingsPath.clear();
  Expected<std::string> dir = stapeloGroupDir(nowhere);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Kind, ErrorKind::NotConfigured);
  EXPECT_EQ(dir.error().Message, "Stapelo ist nicht eingerichtet.");

  // A place without a file there (or without its folder): the searched path is added.
  for (const std::string& path : {tmp.file("gibt-es-nicht.json"), tmp.file("fehlt/einstellungen.json"),
                                  settings + "/unter-einer-datei.json"}) {
    // The three paths fail differently on POSIX: the first two do not exist (ENOENT), the third
    // has a regular file where a folder is needed (ENOTDIR). Both errors must count as not set up
    // rather than as a read failure that is retried.
    StapeloPlace missing = place;
    missing.SettingsPath = path;
    dir = stapeloGroupDir(missing);
    ASSERT_FALSE(dir) << path;
    EXPECT_EQ(dir.error().Kind, ErrorKind::NotConfigured) << path;
    EXPECT_EQ(dir.error().Message, "Stapelo ist nicht eingerichtet. (gesucht: " + path + ")");
  }
  EXPECT_TRUE(pauses.empty()) << "a missing file is not waited for";
}

TEST_F(PlaceTest, AFileThatCannotBeReadIsTriedThreeTimesWithPauses) {
  // Something exists at the path in these cases, but it cannot be read as a settings file. The
  // FIFO has no writer, so a plain blocking open would hang the test instead of failing.
  struct Case {
    std::string name;
    std::function<void()> plant;
  } cases[] = {
      {"folder", [&] { ASSERT_TRUE(makeDirs(settings)); }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }},
      {"larger than the read limit",
       [&] {
         // The file must exist before truncate can stretch it to one byte over the limit, which
         // needs no data to be written.
         writeBytes(settings, "{}");
         ASSERT_EQ(::truncate(settings.c_str(), static_cast<off_t>(kReadFileLimit) + 1), 0);
       }},
  };
  for (const Case& c : cases) {
    // The previous case left a folder, a FIFO or a file here; mkfifo, for one, fails when the name
    // is taken.
    std::filesystem::remove_all(settings);
    pauses.clear();
    c.plant();
    Expected<std::string> dir = stapeloGroupDir(place);
    ASSERT_FALSE(dir) << c.name;
    EXPECT_EQ(dir.error().Kind, ErrorKind::FileSystem) << c.name;
    const std::string lead =
        "Einstellungen des Stapelos können nicht gelesen werden: Datei kann nicht gelesen werden: " +
        settings;
    EXPECT_EQ(dir.error().Message.substr(0, lead.size()), lead) << c.name << ": " << dir.error().Message;
    // Three entries, not two: the wait also follows the last failed read, so giving up takes 900
    // ms of pauses in the program.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(300))) << c.name;
  }
}

TEST_F(PlaceTest, AFileLockedForAMomentIsReadOnTheNextTry) {
  std::filesystem::remove(settings);
  ASSERT_TRUE(makeDirs(settings));  // unreadable like a file Stapelo holds while saving
  place.Pause = [&](std::chrono::milliseconds d) {
    pauses.push_back(d);
    // Reads one and two fail on the folder, and a pause follows each. The second pause puts a
    // proper file in its place, so the third read, the last one allowed, finds it.
    if (pauses.size() == 2) {
      std::filesystem::remove(settings);
      settingsText(R"({"StoragePath": "/srv/spaeter"})");
    }
  };
  Expected<std::string> dir = stapeloGroupDir(place);
  ASSERT_TRUE(dir) << dir.error().Message;
  EXPECT_EQ(*dir, "/srv/spaeter/Wachtfirmware");
  EXPECT_EQ(pauses.size(), 2u) << "the third read succeeded, so no third pause";
}

TEST_F(PlaceTest, ALinkAtTheSettingsFileIsTheUsersAndFollowed) {
  const std::string real = tmp.file("dotfiles-einstellungen.json");
  writeBytes(real, R"({"StoragePath": "/srv/verlinkt"})");
  // symlink does not replace an existing name, so the fixture's file has to go first.
  std::filesystem::remove(settings);
  ASSERT_EQ(::symlink(real.c_str(), settings.c_str()), 0);
  Expected<std::string> dir = stapeloGroupDir(place);
  ASSERT_TRUE(dir) << dir.error().Message;
  EXPECT_EQ(*dir, "/srv/verlinkt/Wachtfirmware");
}

TEST_F(PlaceTest, EnsureStapeloGroupCreatesTheFolderOrSaysWhyNot) {
  Expected<std::string> dir = ensureStapeloGroup(place);
  ASSERT_TRUE(dir) << dir.error().Message;
  EXPECT_EQ(*dir, group);
  EXPECT_TRUE(std::filesystem::is_directory(group));
  ASSERT_TRUE(ensureStapeloGroup(place)) << "an existing folder is fine";

  // A file where a folder should be stops root as well as anyone.
  std::filesystem::remove_all(groups);
  writeBytes(groups, "kein Ordner");
  dir = ensureStapeloGroup(place);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Kind, ErrorKind::FileSystem);
  // rfind with position 0 tests for a prefix. The message may go on after the blocked path, for
  // instance with a subfolder or the system's reason.
  EXPECT_EQ(dir.error().Message.rfind("Gruppenordner kann nicht angelegt werden: " + groups, 0), 0u)
      << dir.error().Message;

  // The file still blocks the groups folder, yet the error is now NotConfigured: the settings are
  // read before anything is created, and their error passes through unchanged.
  std::filesystem::remove(settings);
  dir = ensureStapeloGroup(place);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Kind, ErrorKind::NotConfigured);
}

}  // namespace
}  // namespace pultwacht
