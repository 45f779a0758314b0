#include "stick/stick_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pultwacht {
namespace {

struct Named {
  std::string Stored;
  bool IsFolder = false;
  uint64_t Size = 0;
};

// The archive's names one by one, as entryPath() leaves them (these are clean already);
// the first refusal's message, or "" when the stick takes them all.
std::string check(const std::vector<Named>& names, bool fat = false) {
  NameCheck check(fat);
  for (const Named& n : names) {
    std::string rel = n.Stored;
    if (n.IsFolder) rel.pop_back();
    Status s = check.add(n.Stored, rel, n.IsFolder, n.Size);
    if (!s) {
      EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
      return s.error().Message;
    }
  }
  return "";
}

std::string refusal(const std::string& shown, const std::string& reason) {
  return "Der Stick kann „" + shown + "“ aus der ZIP-Datei nicht aufnehmen: " + reason;
}

const std::string kTwin = "“ nur in der Groß- und Kleinschreibung; ein USB-Stick kann nicht beide aufnehmen.";

TEST(NameCheck, RefusesNamesThatDifferOnlyInLetterCase) {
  struct Case {
    const char* what;
    std::vector<Named> names;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"two files",
       {{"A.txt"}, {"a.txt"}},
       refusal("a.txt", "Der Name unterscheidet sich von „A.txt" + kTwin)},
      {"two folders",
       {{"Dir/", true}, {"dir/", true}},
       refusal("dir/", "Der Name unterscheidet sich von „Dir" + kTwin)},
      {"folders on the way",
       {{"Dir/a.txt"}, {"dir/b.txt"}},
       refusal("dir/b.txt", "Der Name unterscheidet sich von „Dir" + kTwin)},
      {"a file, then a folder",
       {{"readme"}, {"README/x.txt"}},
       refusal("README/x.txt", "Der Name unterscheidet sich von „readme" + kTwin)},
      {"a folder, then a file",
       {{"Update/", true}, {"update"}},
       refusal("update", "Der Name unterscheidet sich von „Update" + kTwin)},
      {"deeper down",
       {{"g/Sub/a"}, {"g/sub/a"}},
       refusal("g/sub/a", "Der Name unterscheidet sich von „g/Sub" + kTwin)},
      {"umlauts", {{"Ä.txt"}, {"ä.txt"}}, refusal("ä.txt", "Der Name unterscheidet sich von „Ä.txt" + kTwin)},
      // Outside ASCII and Latin-1: FAT and exFAT fold all of Unicode's simple case pairs.
      {"Greek", {{"Ω.txt"}, {"ω.txt"}}, refusal("ω.txt", "Der Name unterscheidet sich von „Ω.txt" + kTwin)},
      {"Cyrillic",
       {{"Ж.txt"}, {"ж.txt"}},
       refusal("ж.txt", "Der Name unterscheidet sich von „Ж.txt" + kTwin)},
      {"a Latin-1 letter whose capital lies outside it",
       {{"ÿ.txt"}, {"Ÿ.txt"}},
       refusal("Ÿ.txt", "Der Name unterscheidet sich von „ÿ.txt" + kTwin)},
      {"a Greek folder on the way",
       {{"Σ/a"}, {"σ/b"}},
       refusal("σ/b", "Der Name unterscheidet sich von „Σ" + kTwin)},
      {"the dotless i",
       {{"ı.txt"}, {"I.txt"}},
       refusal("I.txt", "Der Name unterscheidet sich von „ı.txt" + kTwin)},
      {"the first of several is named",
       {{"x"}, {"A"}, {"b"}, {"a"}, {"B"}},
       refusal("a", "Der Name unterscheidet sich von „A" + kTwin)},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.names), c.message) << c.what;
}

// A stick holds one entry per name: a file and a folder of one name cannot both be
// unpacked, and the second would fail half-way with the first already on the stick.
TEST(NameCheck, RefusesAFileAndAFolderOfTheSameName) {
  const std::string folderFirst =
      "“ ist in der ZIP-Datei schon ein Ordner; ein USB-Stick kann unter demselben Namen nicht auch eine "
      "Datei aufnehmen.";
  const std::string fileFirst =
      "“ ist in der ZIP-Datei schon eine Datei; ein USB-Stick kann unter demselben Namen nicht auch einen "
      "Ordner aufnehmen.";
  struct Case {
    const char* what;
    std::vector<Named> names;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a file, then a file below it", {{"x"}, {"x/y.txt"}}, refusal("x/y.txt", "„x" + fileFirst)},
      {"a file, then a folder entry", {{"x"}, {"x/", true}}, refusal("x/", "„x" + fileFirst)},
      {"a file below, then the file", {{"x/y.txt"}, {"x"}}, refusal("x", "„x" + folderFirst)},
      {"a folder entry, then the file", {{"x/", true}, {"x"}}, refusal("x", "„x" + folderFirst)},
      {"deeper down", {{"g/a/b/c"}, {"g/a/b"}}, refusal("g/a/b", "„g/a/b" + folderFirst)},
      {"a file on the way of a deeper one", {{"g/a"}, {"g/a/b/c"}}, refusal("g/a/b/c", "„g/a" + fileFirst)},
      {"case twins of a file and a folder",
       {{"X"}, {"x/y.txt"}},
       refusal("x/y.txt", "Der Name unterscheidet sich von „X" + kTwin)},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.names), c.message) << c.what;
}

// Linux would write the bytes, Windows what it makes of them: refused before anything is
// written, shown with the bad bytes as their values.
TEST(NameCheck, RefusesNamesThatAreNotUtf8) {
  const std::string reason =
      "Der Name ist kein gültiger UTF-8-Text; Windows und Linux würden ihn verschieden schreiben.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"bad\xff.txt", "bad\\xFF.txt"},
      {"dir\xc3/a.txt", "dir\\xC3/a.txt"},
      {"\xc0\xaf"
       "etc",
       "\\xC0\\xAFetc"},
      {"sur\xed\xa0\x80.txt", "sur\\xED\\xA0\\x80.txt"},
  };
  for (const auto& [name, shown] : cases) {
    EXPECT_EQ(check({{"davor.txt"}, {name}}), refusal(shown, reason)) << shown;
  }
}

TEST(NameCheck, RefusesCharactersAndEndingsFatForbids) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a*b.txt", "Der Name enthält das Zeichen „*“, das auf einem USB-Stick nicht erlaubt ist."},
      {"wer?.txt", "Der Name enthält das Zeichen „?“, das auf einem USB-Stick nicht erlaubt ist."},
      {"c:d.txt", "Der Name enthält das Zeichen „:“, das auf einem USB-Stick nicht erlaubt ist."},
      {"\"zitat\".txt", "Der Name enthält das Zeichen „\"“, das auf einem USB-Stick nicht erlaubt ist."},
      {"a<b", "Der Name enthält das Zeichen „<“, das auf einem USB-Stick nicht erlaubt ist."},
      {"a>b", "Der Name enthält das Zeichen „>“, das auf einem USB-Stick nicht erlaubt ist."},
      {"a|b", "Der Name enthält das Zeichen „|“, das auf einem USB-Stick nicht erlaubt ist."},
      {"dir:x/a.txt", "Der Name enthält das Zeichen „:“, das auf einem USB-Stick nicht erlaubt ist."},
      {"tab\there", "Der Name enthält ein Steuerzeichen."},
      {"esc\x1b[31m", "Der Name enthält ein Steuerzeichen."},
      {"ende.", "Ein Name auf einem USB-Stick darf nicht auf einen Punkt enden."},
      {"ordner./a.txt", "Ein Name auf einem USB-Stick darf nicht auf einen Punkt enden."},
      {"ende ", "Ein Name auf einem USB-Stick darf nicht auf ein Leerzeichen enden."},
      {"ordner /a.txt", "Ein Name auf einem USB-Stick darf nicht auf ein Leerzeichen enden."},
  };
  for (const auto& [name, reason] : cases) {
    std::string shown = name;
    if (name == "tab\there") shown = "tab\\x09here";
    if (name == "esc\x1b[31m") shown = "esc\\x1B[31m";
    // Refused on every file system: the archive is made for FAT and exFAT sticks.
    EXPECT_EQ(check({{"davor.txt"}, {name}}, false), refusal(shown, reason)) << name;
    EXPECT_EQ(check({{"davor.txt"}, {name}}, true), refusal(shown, reason)) << name;
  }
}

// Names Windows would take for a device or that may already name another file through its
// 8.3 alias: refused on every system, since the stick is read on Windows and the console too.
TEST(NameCheck, RefusesDeviceNamesAndShortNameAliases) {
  const std::string device =
      "Der Name ist unter Windows für ein Gerät reserviert (CON, PRN, AUX, NUL, COM1 bis COM9, LPT1 bis "
      "LPT9, CONIN$, CONOUT$, CLOCK$).";
  const std::string alias =
      "Der Name hat die Form eines kurzen 8.3-Namens (wie „ABCDEF~1.TXT“), unter dem ein USB-Stick eine "
      "andere Datei führen kann.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CON", device},           {"con", device},           {"Nul.txt", device},    {"aux.tar.gz", device},
      {"PRN", device},           {"CON .txt", device},      {"COM1", device},       {"com9.log", device},
      {"LPT1", device},          {"lpt5.txt", device},      {"COM0", device},       {"LPT0.x", device},
      {"COM\u00b9", device},     {"lpt\u00b3.txt", device}, {"ordner/NUL", device}, {"nul/a.txt", device},
      {"CONIN$", device},        {"conout$.txt", device},   {"CLOCK$", device},     {"GRANDM~1", alias},
      {"grandm~1/x.bin", alias}, {"ABC~12.TXT", alias},     {"A~1", alias},         {"X~1.t", alias},
  };
  for (const auto& [name, reason] : cases) {
    EXPECT_EQ(check({{"davor.txt"}, {name}}, false), refusal(name, reason)) << name;
    EXPECT_EQ(check({{"davor.txt"}, {name}}, true), refusal(name, reason)) << name;
  }
}

TEST(NameCheck, TakesWhatAStickHolds) {
  const std::vector<Named> names = {
      {"grandMA3/", true},
      {"grandMA3/LIESMICH.txt"},
      {"grandMA3/LIESMICH.txt"},  // the same name again replaces the earlier entry
      {"grandMA3/update/", true},
      {"grandMA3/update/image 1.bin"},
      {".versteckt"},
      {"a.b.c"},
      {"Größe ÷ × x"},
      {"grandMA3/Grösse/x"},
      {"grandMA3/größe/x"},  // ß has no capital in Latin-1: only "ö" would matter
      {"mit#und&und%und'.txt"},
      {"del\x7f"},  // FAT forbids control characters below the blank only
      // Near the device names, but no device: a longer or shorter word, a digit too many,
      // something before the word.
      {"CONSOLE.txt"},
      {"co"},
      {"COM10"},
      {"LPT"},
      {"xNUL"},
      {"AUX_"},
      {"com\u2074.txt"},  // only the superscripts 1 to 3 are reserved
      {"nul-nicht.txt"},
      // Near an 8.3 alias: a long base, a long extension, no digit, a tilde at the start.
      {"grandMA3~1"},
      {"ABCDEF~1.TEXT"},
      {"ABC~X.TXT"},
      {"~1.txt"},
      {"backup~"},
      // One-to-one case folding knows no "SS" for "ß", and the capital İ has no small
      // letter that folds onto it.
      {"straße"},
      {"STRASSE"},
      {"İ"},
      {"i"},
      // A folder named again, and a file in a folder listed before it.
      {"grandMA3/update/", true},
      {"neu/a"},
      {"neu/", true},
  };
  EXPECT_EQ(check(names, true), "");
}

TEST(NameCheck, TheFatLimitOf4GiBLessOneByteHoldsOnlyOnFat) {
  const uint64_t limit = 0xFFFFFFFFULL;
  EXPECT_EQ(check({{"gross.bin", false, limit}}, true), "");
  EXPECT_EQ(check({{"gross.bin", false, limit + 1}}, true),
            refusal("gross.bin",
                    "Die Datei ist 4096 MB groß; auf einem Stick mit FAT32 darf eine Datei höchstens "
                    "4 GB weniger 1 Byte groß sein."));
  EXPECT_EQ(check({{"gross.bin", false, limit + 1}}, false), "");
  EXPECT_EQ(check({{"ordner/", true, limit + 1}}, true), "") << "a folder has no size";
}

TEST(NameCheck, KnowsFatByTheMountTablesNames) {
  for (const char* fs : {"vfat", "msdos", "FAT32", "FAT"}) EXPECT_TRUE(isFatFileSystem(fs)) << fs;
  for (const char* fs : {"exfat", "ext4", "fuseblk", "ntfs3", "", "VFAT", "exFAT", "NTFS"})
    EXPECT_FALSE(isFatFileSystem(fs)) << fs;
}

}  // namespace
}  // namespace pultwacht
