/*
 * Checks the hand-off of a downloaded archive on a temporary folder tree: the copy into the
 * "Wachtfirmware" group, its index, the "Vielfalto" description and the step that runs after a
 * download. Many tests rest on the order of a push: the settings are read, the group folder is
 * made, the archive is copied under a ".part" name and then put in place, and the index is written
 * last. Enabling runs a catch-up that may push the current archive and rebuilds the index from the
 * folder. File identities, folder listings and the record of hashed files show whether bytes were
 * copied, kept or read twice.
 */
#include "stapelo/stapelo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "stapelo/test_fixture.h"

namespace pultwacht {
namespace {

using testkit::archiveBytes;
using testkit::exists;
using testkit::idOf;
using testkit::isLink;
using testkit::namesIn;
using testkit::readBytes;
using testkit::sha256Of;
using testkit::StapeloTest;
using testkit::stickName;
using testkit::writeBytes;

namespace fs = std::filesystem;

class PushTest : public StapeloTest {
 protected:
  // Path an archive of this version has in the group; the tests plant files here and derive the
  // part file's name by adding ".part".
  std::string inGroup(const std::string& version) const { return group + "/" + stickName(version); }
  // True when the group still holds an unfinished file: a name ending in ".part" or containing
  // ".tmp". It is meant for use after a push, when both kinds must be gone.
  bool partsLeft() const {
    for (const std::string& name : namesIn(group))
      if (name.ends_with(".part") || name.find(".tmp") != std::string::npos) return true;
    return false;
  }
};

TEST_F(PushTest, ACurrentDownloadLandsInTheGroupAndBecomesActive) {
  // 2 MiB and 5 bytes, 2097157 in all, so a copy working in round pieces also has to carry over a
  // short rest.
  const std::string source = download("2.1.1.2", (size_t{2} << 20) + 5);
  ASSERT_TRUE(pushToStapelo(place, source, "2.1.1.2"));
  EXPECT_EQ(readBytes(inGroup("2.1.1.2")), readBytes(source));
  // The listing is compared whole, so a leftover part file or any other extra name would fail here
  // too.
  EXPECT_EQ(namesIn(group), (std::vector<std::string>{stickName("2.1.1.2"), kIndexFileName}));
  const WfIndex idx = index();
  EXPECT_EQ(idx.Latest, "2.1.1.2");
  ASSERT_EQ(idx.Versions.size(), 1u);
  EXPECT_EQ(idx.Versions[0].File, stickName("2.1.1.2"));
  EXPECT_EQ(idx.Versions[0].Size, (int64_t{2} << 20) + 5);
  EXPECT_EQ(idx.Versions[0].SHA256, sha256Of(readBytes(source)));
  EXPECT_TRUE(hashed.empty()) << "the copy's own checksum is used; the archive is not read twice";
  EXPECT_TRUE(exists(source)) << "the download stays where it is";
}

TEST_F(PushTest, AnOlderVersionJoinsWithoutTakingOverAndACurrentOneTakesOver) {
  ASSERT_TRUE(pushToStapelo(place, download("2.1.0.0"), "2.1.0.0"));
  ASSERT_TRUE(pushOldToStapelo(place, download("2.0.0.0")));
  EXPECT_EQ(index().Latest, "2.1.0.0");
  ASSERT_TRUE(pushOldToStapelo(place, download("2.3.0.0")));
  EXPECT_EQ(index().Latest, "2.1.0.0") << "an older download, even a higher number, is not made active";
  ASSERT_TRUE(pushToStapelo(place, download("2.2.0.0"), "2.2.0.0"));
  EXPECT_EQ(index().Latest, "2.2.0.0");
  // The index lists the highest version first, whatever the order of the pushes, which was 2.1,
  // 2.0, 2.3, 2.2.
  EXPECT_EQ(indexedFiles(), (std::vector<std::string>{stickName("2.3.0.0"), stickName("2.2.0.0"),
                                                      stickName("2.1.0.0"), stickName("2.0.0.0")}));
}

TEST_F(PushTest, AnIdenticalCopyIsKeptButItsEntryIsRenewed) {
  const std::string source = download("2.1.0.0", 5000);
  ASSERT_TRUE(makeDirs(group));
  writeBytes(inGroup("2.1.0.0"), readBytes(source));
  // The planted entry has the right size but a made-up checksum and an old date, so the checks
  // below can tell whether the entry was really renewed or just carried over.
  writeBytes(group + "/" + kIndexFileName,
             R"({"schema":1,"latest":"","versions":[{"version":"2.1.0.0","file":")" + stickName("2.1.0.0") +
                 R"(","downloaded":"2000-01-01T00:00:00Z","size":5000,"sha256":")" + std::string(64, 'e') +
                 R"("}]})");
  // A replaced file gets another identity even when its bytes are the same, so comparing
  // identities shows whether the archive was copied again.
  const FileId before = idOf(inGroup("2.1.0.0"));

  ASSERT_TRUE(pushToStapelo(place, source, "2.1.0.0"));
  EXPECT_EQ(idOf(inGroup("2.1.0.0")), before) << "copied although the same bytes were there";
  const WfVersion v = index().Versions.at(0);
  EXPECT_TRUE(hashed.empty()) << "the comparison already gave the checksum";
  EXPECT_EQ(v.SHA256, sha256Of(readBytes(source)));
  EXPECT_NE(v.Downloaded, "2000-01-01T00:00:00Z");

  // Another size: copied, and the old archive replaced in one step.
  const std::string bigger = download("2.1.0.0", 6000);
  // The group now holds 5000 bytes against 6000 in the download, under the same version and file
  // name, so this push has to replace the file and its checksum.
  ASSERT_TRUE(pushToStapelo(place, bigger, "2.1.0.0"));
  EXPECT_NE(idOf(inGroup("2.1.0.0")), before);
  EXPECT_EQ(readBytes(inGroup("2.1.0.0")), readBytes(bigger));
  EXPECT_EQ(index().Versions.at(0).SHA256, sha256Of(readBytes(bigger)));
  EXPECT_FALSE(partsLeft());
}

// A copy in the group damaged in place (same size, a few bytes changed) is replaced by the
// download, and the index records the download's checksum, not the damaged file's.
TEST_F(PushTest, ACopyThatDiffersAtTheSameSizeIsReplaced) {
  const size_t size = (size_t{3} << 20) + 77;  // over several read pieces
  const std::string source = download("2.1.0.0", size);
  ASSERT_TRUE(pushToStapelo(place, source, "2.1.0.0"));
  // The damage sits at the very start, at exactly 1 MiB, a little past 2 MiB and in the last 8
  // bytes. A comparison that stopped after its first piece or left out the tail would keep one of
  // these copies.
  for (size_t at : {size_t{0}, size_t{1} << 20, (size_t{2} << 20) + 5, size - 8}) {
    std::string damaged = readBytes(source);
    // Inverting the bits changes a byte whatever its value. The highest index reached is size - 8
    // + 7, the last byte of the file.
    for (size_t i = 0; i < 8; ++i) damaged[at + i] = static_cast<char>(~damaged[at + i]);
    writeBytes(inGroup("2.1.0.0"), damaged);
    // The size must be unchanged, or the push could notice the difference without comparing any
    // contents.
    ASSERT_EQ(fs::file_size(inGroup("2.1.0.0")), size);

    ASSERT_TRUE(pushToStapelo(place, source, "2.1.0.0")) << at;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 3 MiB.
    EXPECT_TRUE(readBytes(inGroup("2.1.0.0")) == readBytes(source)) << "damaged copy kept, changed at " << at;
    // The entry is replaced, not added a second time for the same version.
    ASSERT_EQ(index().Versions.size(), 1u);
    EXPECT_EQ(index().Versions[0].SHA256, sha256Of(readBytes(source))) << at;
    EXPECT_FALSE(partsLeft());
  }
}

// The planted folders at the part file's and the archive's names hold a child "x", because an
// empty folder could be cleared away by a plain remove and the push would then succeed. The three
// cases with the lead "ZIP-Datei fehlt: " are told apart by kind: a missing archive is NotFound, a
// link or a folder in its place is FileSystem.
TEST_F(PushTest, FailuresSayWhatWentWrongAndLeaveNoPartFile) {
  struct Case {
    std::string name;
    std::function<void()> plant;
    // A function rather than a finished path, because download() creates the file and the loop
    // empties the downloads folder before each case.
    std::function<std::string()> source;
    ErrorKind kind;
    std::string lead;
  } cases[] = {
      {"Stapelo not set up", [&] { fs::remove(settings); }, [&] { return download("2.0.0.0"); },
       ErrorKind::NotConfigured, "Stapelo ist nicht eingerichtet. (gesucht: " + settings + ")"},
      {"settings damaged", [&] { settingsText("{"); }, [&] { return download("2.0.0.0"); },
       ErrorKind::InvalidInput, "Einstellungen des Stapelos sind fehlerhaft"},
      {"archive missing", [] {}, [&] { return downloads + "/" + stickName("2.0.0.0"); }, ErrorKind::NotFound,
       "ZIP-Datei fehlt: Datei kann nicht gelesen werden: " + downloads},
      {"archive is a link",
       [&] {
         // The link's target exists and can be read, so the push can fail here just because the
         // archive itself is a link.
         writeBytes(tmp.file("real.zip"), "zip");
         ASSERT_EQ(::symlink(tmp.file("real.zip").c_str(), (downloads + "/" + stickName("2.0.0.0")).c_str()),
                   0);
       },
       [&] { return downloads + "/" + stickName("2.0.0.0"); }, ErrorKind::FileSystem, "ZIP-Datei fehlt: "},
      {"archive is a folder", [&] { ASSERT_TRUE(makeDirs(downloads + "/" + stickName("2.0.0.0"))); },
       [&] { return downloads + "/" + stickName("2.0.0.0"); }, ErrorKind::FileSystem, "ZIP-Datei fehlt: "},
      {"no stick archive", [&] { writeBytes(downloads + "/grandMA3_onPC_v2.0.0.0.zip", "x"); },
       [&] { return downloads + "/grandMA3_onPC_v2.0.0.0.zip"; }, ErrorKind::InvalidInput,
       "Keine grandMA3-Stick-Datei: "},
      {"a file where the group folder should be", [&] { writeBytes(group, "kein Ordner"); },
       [&] { return download("2.0.0.0"); }, ErrorKind::FileSystem,
       "Gruppenordner kann nicht angelegt werden: " + group},
      {"a folder at the part file's name", [&] { ASSERT_TRUE(makeDirs(inGroup("2.0.0.0") + ".part/x")); },
       [&] { return download("2.0.0.0"); }, ErrorKind::FileSystem, "ZIP kann nicht kopiert werden: "},
      {"a folder at the archive's name", [&] { ASSERT_TRUE(makeDirs(inGroup("2.0.0.0") + "/x")); },
       [&] { return download("2.0.0.0"); }, ErrorKind::FileSystem, "ZIP kann nicht abgelegt werden: "},
  };
  for (const Case& c : cases) {
    fs::remove_all(groups);
    fs::remove_all(downloads);
    ASSERT_TRUE(makeDirs(downloads));
    ASSERT_TRUE(makeDirs(group));
    // Earlier cases delete or damage the settings file, so it is written again before the next
    // obstacle is planted.
    settingsText("{\"StoragePath\": \"" + groups + "\"}");
    // The group folder was created a few lines above and would keep this case from putting a file
    // at its name.
    if (c.name == "a file where the group folder should be") fs::remove_all(group);
    c.plant();
    Status s = pushToStapelo(place, c.source(), "2.0.0.0");
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().Kind, c.kind) << c.name << ": " << s.error().Message;
    EXPECT_EQ(s.error().Message.substr(0, c.lead.size()), c.lead) << c.name << ": " << s.error().Message;
    // In one case the group is a regular file, and there is no folder to look into.
    if (fs::is_directory(group)) {
      // A part file left by the push is an error; the folder planted under that name is the case's
      // own and may stay.
      EXPECT_FALSE(exists(inGroup("2.0.0.0") + ".part") && !fs::is_directory(inGroup("2.0.0.0") + ".part"))
          << c.name;
      // The index is written after the archive is in place, so a push that fails earlier must not
      // leave one.
      EXPECT_FALSE(exists(group + "/" + kIndexFileName)) << c.name << ": index written after a failed push";
    }
  }
}

TEST_F(PushTest, AnIndexThatCannotBeWrittenFailsThePushAfterTheArchiveIsInPlace) {
  // A folder with something in it stands at the index's name, so no file can be renamed over it.
  ASSERT_TRUE(makeDirs(group + "/" + kIndexFileName + "/x"));
  const std::string source = download("2.0.0.0");
  Status s = pushToStapelo(place, source, "2.0.0.0");
  ASSERT_FALSE(s);
  EXPECT_EQ(
      s.error().Message.rfind("Datei kann nicht geschrieben werden: " + group + "/" + kIndexFileName, 0), 0u)
      << s.error().Message;
  // The failed index write does not take the archive back. The index can be rebuilt from the
  // folder later, so the finished copy is not wasted.
  EXPECT_EQ(readBytes(inGroup("2.0.0.0")), readBytes(source));
}

TEST_F(PushTest, NothingPlantedInTheGroupIsFollowed) {
  ASSERT_TRUE(makeDirs(group));
  const std::string victim = tmp.file("fremd.txt");
  writeBytes(victim, "fremd");
  // Links at the part file's, the archive's and the index's names, and a FIFO that would
  // block whoever opens it.
  ASSERT_EQ(::symlink(victim.c_str(), (inGroup("2.0.0.0") + ".part").c_str()), 0);
  // Both names of the same archive are links to the foreign file: writing through either one would
  // change "fremd", which the check after the pushes would show.
  ASSERT_EQ(::symlink(victim.c_str(), inGroup("2.0.0.0").c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (group + "/" + kIndexFileName).c_str()), 0);
  ASSERT_EQ(::mkfifo((inGroup("2.1.0.0") + ".part").c_str(), 0600), 0);

  // The archive has 5 bytes, as many as "fremd", so a size check that looked through the link
  // would see no difference.
  ASSERT_TRUE(pushToStapelo(place, download("2.0.0.0", 5), "2.0.0.0"));
  // This push meets the FIFO at its part file's name. It has to remove it or create its own file
  // instead of opening what is there, or the test would hang.
  ASSERT_TRUE(pushOldToStapelo(place, download("2.1.0.0")));
  EXPECT_EQ(readBytes(victim), "fremd");
  // A regular file now stands where the link was; the link was replaced, and its target kept its
  // contents.
  EXPECT_FALSE(isLink(inGroup("2.0.0.0")));
  EXPECT_FALSE(isLink(group + "/" + kIndexFileName));
  EXPECT_EQ(readBytes(inGroup("2.0.0.0")), archiveBytes("2.0.0.0", 5));
  EXPECT_EQ(indexedFiles(), (std::vector<std::string>{stickName("2.1.0.0"), stickName("2.0.0.0")}));
  EXPECT_FALSE(partsLeft());
}

TEST_F(PushTest, CopyPlainWritesAFreshFileAndFlushesIt) {
  const std::string source = download("2.0.0.0", 3 << 20);
  const std::string dest = tmp.file("kopie.zip");
  const std::string victim = tmp.file("fremd.txt");
  writeBytes(victim, "fremd");
  // The destination is already taken by a link, which has to give way to a new file instead of
  // leading the copy into the victim.
  ASSERT_EQ(::symlink(victim.c_str(), dest.c_str()), 0);
  ASSERT_TRUE(copyPlain(source, dest));
  EXPECT_FALSE(isLink(dest));
  EXPECT_EQ(readBytes(dest), readBytes(source));
  EXPECT_EQ(readBytes(victim), "fremd");

  // The destination still holds the good copy from above. The source must be opened before the
  // destination is touched, or a missing source would cost that copy.
  Status s = copyPlain(tmp.file("fehlt.zip"), dest);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::NotFound);
  EXPECT_EQ(readBytes(dest), readBytes(source)) << "a failed open leaves the destination alone";
}

TEST_F(PushTest, AnArchiveDeletedByHandLeavesTheIndexOnTheNextRebuild) {
  ASSERT_TRUE(pushOldToStapelo(place, download("2.0.0.0")));
  ASSERT_TRUE(pushToStapelo(place, download("2.1.0.0"), "2.1.0.0"));
  fs::remove(inGroup("2.1.0.0"));
  ASSERT_TRUE(enableStapelo(place, std::nullopt));
  // The active version's file is gone, so the remaining archive becomes active, although it was
  // pushed as an older one.
  EXPECT_EQ(index().Latest, "2.0.0.0");
  EXPECT_EQ(indexedFiles(), std::vector<std::string>{stickName("2.0.0.0")});
}

// A current archive that is no longer in the downloads is not an error: enabling succeeds and
// writes an index without entries.
TEST_F(PushTest, EnablingCatchesUpWithTheCurrentArchiveOnly) {
  const std::string current = download("2.1.0.0");
  download("2.0.0.0");  // an older download is never copied by the catch-up
  struct Case {
    std::string name;
    std::optional<CurrentArchive> current;
    std::vector<std::string> want;
    std::string latest;
  } cases[] = {
      {"no check yet: only the index", std::nullopt, {}, ""},
      {"current archive present", CurrentArchive{current, "2.1.0.0"}, {stickName("2.1.0.0")}, "2.1.0.0"},
      {"current archive deleted from the downloads",
       CurrentArchive{downloads + "/" + stickName("2.2.0.0"), "2.2.0.0"},
       {},
       ""},
  };
  for (const Case& c : cases) {
    // Starts without even the groups folder, so enabling has to create the whole path itself.
    fs::remove_all(groups);
    ASSERT_TRUE(enableStapelo(place, c.current)) << c.name;
    EXPECT_EQ(indexedFiles(), c.want) << c.name;
    EXPECT_EQ(index().Latest, c.latest) << c.name;
    EXPECT_TRUE(exists(group + "/" + kIndexFileName)) << c.name;
    EXPECT_FALSE(exists(vielfalto)) << c.name;
  }
  // An archive already in the group is indexed by a catch-up without a push.
  fs::remove_all(groups);
  ASSERT_TRUE(makeDirs(group));
  // Three bytes are enough to be indexed: the file name makes it an archive of the group, not its
  // contents.
  writeBytes(inGroup("1.9.0.0"), "alt");
  ASSERT_TRUE(enableStapelo(place, std::nullopt));
  EXPECT_EQ(indexedFiles(), std::vector<std::string>{stickName("1.9.0.0")});
}

TEST_F(PushTest, EnablingWithoutStapeloFailsWithTheNotSetUpKind) {
  StapeloPlace nowhere = place;
  nowhere.SettingsPath.clear();
  fs::remove(settings);
  struct Case {
    const StapeloPlace* where;
    std::string message;
  } cases[] = {{&nowhere, "Stapelo ist nicht eingerichtet."},
               {&place, "Stapelo ist nicht eingerichtet. (gesucht: " + settings + ")"}};
  for (const Case& c : cases) {
    // The two functions have the same signature, so one loop can check that both pass on the kind
    // and the message unchanged.
    for (auto enable : {&enableStapelo, &enableVielfalto}) {
      Status s = enable(*c.where, std::nullopt);
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().Kind, ErrorKind::NotConfigured);
      EXPECT_EQ(s.error().Message, c.message);
    }
  }
  // The settings are read before a folder is made, so the failed calls leave nothing behind.
  EXPECT_FALSE(exists(groups));
}

TEST_F(PushTest, EnableVielfaltoCatchesUpThenWritesItsGroup) {
  ASSERT_TRUE(enableVielfalto(place, CurrentArchive{download("2.1.0.0"), "2.1.0.0"}));
  EXPECT_EQ(indexedFiles(), std::vector<std::string>{stickName("2.1.0.0")});
  // Compared byte for byte: two spaces of indentation, "pool" before "schema" and no line break at
  // the end.
  EXPECT_EQ(readBytes(vielfalto + "/vielfalto.json"),
            "{\n  \"pool\": \"Wachtfirmware\",\n  \"schema\": 1\n}");

  // When the catch-up fails, no Vielfalto group is made.
  fs::remove_all(groups);
  // Just the parent is made, which leaves the group's own name free for the file that blocks it.
  ASSERT_TRUE(makeDirs(groups));
  writeBytes(group, "kein Ordner");
  Status s = enableVielfalto(place, std::nullopt);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message.rfind("Gruppenordner kann nicht angelegt werden: ", 0), 0u);
  EXPECT_FALSE(exists(vielfalto));
}

// ---- Vielfalto ------------------------------------------------------------------------

class VielfaltoTest : public StapeloTest {
 protected:
  std::string file() const { return vielfalto + "/vielfalto.json"; }
  // The exact bytes written for a new description; an existing file that says the same in another
  // layout is left as it is.
  static constexpr const char* kRight = "{\n  \"pool\": \"Wachtfirmware\",\n  \"schema\": 1\n}";
};

// An existing description is judged by its meaning, not its bytes: a byte order mark, key order,
// the letter case of keys and extra keys do not matter. The values are strict: "schema" must be
// the integer 1, so "1" and 1.0 are rewritten, and the pool's name must match in letter case too.
// The deeply nested file does hold the right keys, but it exceeds the parser's depth limit and so
// counts as damaged.
TEST_F(VielfaltoTest, WritesItsDescriptionOnlyWhenItIsNotRight) {
  struct Case {
    std::string name;
    // The marker stands apart from an empty string, which would mean an existing file without
    // contents.
    std::string before;  // "<none>": no file
    bool rewritten;
  } cases[] = {
      {"no file", "<none>", true},
      {"right", kRight, false},
      {"right with a byte order mark", std::string("\xEF\xBB\xBF") + kRight, false},
      {"right in one line, keys in any order", R"({"schema":1,"pool":"Wachtfirmware"})", false},
      {"keys in another letter case", R"({"Pool":"Wachtfirmware","SCHEMA":1})", false},
      {"other keys beside the right ones", R"({"pool":"Wachtfirmware","schema":1,"note":"x"})", false},
      {"schema 2", R"({"pool":"Wachtfirmware","schema":2})", true},
      {"schema as text", R"({"pool":"Wachtfirmware","schema":"1"})", true},
      {"schema 1.0", R"({"pool":"Wachtfirmware","schema":1.0})", true},
      {"other pool", R"({"pool":"Andere","schema":1})", true},
      {"pool in other letter case", R"({"pool":"wachtfirmware","schema":1})", true},
      {"pool missing", R"({"schema":1})", true},
      {"broken", R"({"pool":)", true},
      {"an array", R"([])", true},
      {"deeply nested before the right keys",
       R"({"a": )" + std::string(60000, '[') + std::string(60000, ']') +
           R"(, "pool":"Wachtfirmware","schema":1})",
       true},
  };
  for (const Case& c : cases) {
    fs::remove_all(vielfalto);
    if (c.before != "<none>") {
      ASSERT_TRUE(makeDirs(vielfalto));
      writeBytes(file(), c.before);
    }
    const FileId before = idOf(file());
    ASSERT_TRUE(ensureVielfalto(place)) << c.name;
    if (c.rewritten) {
      EXPECT_EQ(readBytes(file()), kRight) << c.name;
    } else {
      EXPECT_EQ(readBytes(file()), c.before) << c.name;
      // The same bytes could also come from a rewrite; the unchanged identity shows that the file
      // was not touched.
      EXPECT_EQ(idOf(file()), before) << c.name << ": replaced although right";
    }
    // Whether it was rewritten or not, no temporary file may stay beside the description.
    EXPECT_EQ(namesIn(vielfalto), std::vector<std::string>{"vielfalto.json"}) << c.name;
  }
}

TEST_F(VielfaltoTest, ALinkAtTheDescriptionIsReplacedNotFollowed) {
  ASSERT_TRUE(makeDirs(vielfalto));
  const std::string victim = tmp.file("fremd.json");
  // The target already has the right contents, so a check that followed the link would find
  // nothing to do and leave it there. The link must be replaced because it is one.
  writeBytes(victim, R"({"pool":"Wachtfirmware","schema":1})");
  ASSERT_EQ(::symlink(victim.c_str(), file().c_str()), 0);
  ASSERT_TRUE(ensureVielfalto(place));
  EXPECT_FALSE(isLink(file()));
  EXPECT_EQ(readBytes(file()), kRight);
  EXPECT_EQ(readBytes(victim), R"({"pool":"Wachtfirmware","schema":1})");
}

TEST_F(VielfaltoTest, EnsureReportsWhatStopsIt) {
  writeBytes(tmp.file("Gruppen"), "");  // stands where the groups folder should be
  Status s = ensureVielfalto(place);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message.rfind("Ordner Vielfalto kann nicht angelegt werden: ", 0), 0u)
      << s.error().Message;

  // The blocking file is still there, but the missing settings are met first and decide the kind.
  fs::remove(settings);
  s = ensureVielfalto(place);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::NotConfigured);
}

TEST_F(VielfaltoTest, DisableRemovesOnlyTheVielfaltoFolder) {
  ASSERT_TRUE(pushToStapelo(place, download("2.0.0.0"), "2.0.0.0"));
  ASSERT_TRUE(ensureVielfalto(place));
  // Several levels with a file at the bottom, so removal has to work recursively.
  ASSERT_TRUE(makeDirs(vielfalto + "/a/b/c"));
  writeBytes(vielfalto + "/a/b/c/notiz", "x");
  // A link inside pointing at the real group: removed as a link, the group untouched.
  ASSERT_EQ(::symlink(group.c_str(), (vielfalto + "/a/zur-gruppe").c_str()), 0);
  ASSERT_TRUE(disableVielfalto(place));
  EXPECT_FALSE(exists(vielfalto));
  // Had the removal gone through the link, the archive and the index would be gone from this
  // listing.
  EXPECT_EQ(namesIn(group), (std::vector<std::string>{stickName("2.0.0.0"), kIndexFileName}));
  ASSERT_TRUE(disableVielfalto(place)) << "a missing folder is fine";
}

TEST_F(VielfaltoTest, DisableWhereVielfaltoIsALinkRemovesTheLinkOnly) {
  ASSERT_TRUE(makeDirs(groups));
  const std::string elsewhere = tmp.file("anderswo");
  ASSERT_TRUE(makeDirs(elsewhere));
  writeBytes(elsewhere + "/bleibt", "x");
  ASSERT_EQ(::symlink(elsewhere.c_str(), vielfalto.c_str()), 0);
  // The name "Vielfalto" is itself a link here. A removal that resolved it first would empty a
  // folder elsewhere that belongs to someone else.
  ASSERT_TRUE(disableVielfalto(place));
  EXPECT_FALSE(exists(vielfalto));
  EXPECT_EQ(readBytes(elsewhere + "/bleibt"), "x");
}

// Without Stapelo there is no folder to remove, so disabling has nothing left to do and succeeds.
// Damaged settings are different: a folder may exist, but its place cannot be worked out, so the
// error is reported.
TEST_F(VielfaltoTest, DisableWithoutStapeloSucceedsButOtherSettingsErrorsCount) {
  StapeloPlace nowhere = place;
  nowhere.SettingsPath.clear();
  EXPECT_TRUE(disableVielfalto(nowhere));
  fs::remove(settings);
  EXPECT_TRUE(disableVielfalto(place));
  settingsText("{kaputt");
  Status s = disableVielfalto(place);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::InvalidInput);
}

// ---- The hand-off after a download ---------------------------------------------------

// "" for success, else the message for the job's list.
std::string messageOf(const Status& s) {
  return s ? std::string() : s.error().Message;
}

// The hook stands for the push. With just Vielfalto on it still runs, because that group's
// description names "Wachtfirmware" as its pool and that group has to be filled. When the hook
// fails, the Vielfalto step is skipped.
TEST_F(PushTest, StapeloPushRunsOnlyForTheStickSoftwareWithAnOptionOn) {
  struct Case {
    std::string name;
    std::string key;
    // The first flag is Stapelo, the second Vielfalto.
    HandOffFlags options;
    bool hookFails;
    bool called;
    std::string result;
    bool vielfaltoMade;
  } cases[] = {
      {"another package", "onpc", {true, true}, false, false, "", false},
      {"both options off", "software", {false, false}, false, false, "", false},
      {"Stapelo only", "software", {true, false}, false, true, "", false},
      {"Vielfalto only", "software", {false, true}, false, true, "", true},
      {"both", "software", {true, true}, false, true, "", true},
      {"push fails", "software", {true, true}, true, true, "Stapelo: kaputt", false},
  };
  for (const Case& c : cases) {
    fs::remove_all(groups);
    // Counted anew for each case, so that the hook can check the order: `announced` must already
    // be 1 when it runs.
    int hooks = 0, announced = 0;
    auto hook = [&]() -> Status {
      ++hooks;
      EXPECT_EQ(announced, 1) << c.name << ": the page hears of it before the copy starts";
      if (c.hookFails) return fail(ErrorKind::FileSystem, "kaputt");
      return {};
    };
    Status pushed = stapeloPush(place, c.options, c.key, hook, [&] { ++announced; });
    // The failed case expects "Stapelo: " before the hook's "kaputt"; the step adds this prefix to
    // the message.
    EXPECT_EQ(messageOf(pushed), c.result) << c.name;
    if (!pushed) {
      EXPECT_EQ(pushed.error().Kind, ErrorKind::FileSystem) << c.name << ": the step's kind stays";
    }
    EXPECT_EQ(hooks, c.called ? 1 : 0) << c.name;
    EXPECT_EQ(announced, c.called ? 1 : 0) << c.name;
    // Checks the description file rather than the folder, so an empty folder does not count as
    // made.
    EXPECT_EQ(exists(vielfalto + "/vielfalto.json"), c.vielfaltoMade) << c.name;
  }
}

TEST_F(PushTest, StapeloPushWithOnlyVielfaltoFillsWachtfirmware) {
  const std::string source = download("2.1.0.0");
  std::string result = messageOf(stapeloPush(
      place, HandOffFlags{.Stapelo = false, .Vielfalto = true}, "software",
      [&] { return pushToStapelo(place, source, "2.1.0.0"); }, [] {}));
  EXPECT_EQ(result, "");
  EXPECT_EQ(indexedFiles(), std::vector<std::string>{stickName("2.1.0.0")});
  EXPECT_EQ(readBytes(vielfalto + "/vielfalto.json"),
            "{\n  \"pool\": \"Wachtfirmware\",\n  \"schema\": 1\n}");

  // The Vielfalto description cannot be written: reported with its own prefix, the push
  // itself stands.
  fs::remove_all(vielfalto);
  // The folder was removed first, since a file cannot take its name while it is there. The push
  // into the other group is not affected.
  writeBytes(vielfalto, "kein Ordner");
  result = messageOf(stapeloPush(
      place, HandOffFlags{.Stapelo = true, .Vielfalto = true}, "software",
      [&] { return pushOldToStapelo(place, download("2.0.0.0")); }, [] {}));
  EXPECT_EQ(result.rfind("Stapelo (Vielfalto): Ordner Vielfalto kann nicht angelegt werden: ", 0), 0u)
      << result;
  EXPECT_EQ(indexedFiles(), (std::vector<std::string>{stickName("2.1.0.0"), stickName("2.0.0.0")}));

  // Stapelo not set up: the push's own message, prefixed.
  fs::remove(settings);
  // The archive still exists, so the deleted settings file is the one thing that can stop this
  // push.
  result = messageOf(stapeloPush(
      place, HandOffFlags{.Stapelo = true, .Vielfalto = false}, "software",
      [&] { return pushToStapelo(place, source, "2.1.0.0"); }, [] {}));
  // "Stapelo" appears twice because the prefix is put before a message that begins with the same
  // word.
  EXPECT_EQ(result, "Stapelo: Stapelo ist nicht eingerichtet. (gesucht: " + settings + ")");
}

}  // namespace
}  // namespace pultwacht
