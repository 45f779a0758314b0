/*
 * Checks the index of stick archives from both ends: file checksums, time text and JSON bytes on
 * their own, then reading and rebuilding in a real folder. A rebuild test lays archives in the
 * group, often plants an old index beside them, calls rebuild and compares what the index then
 * says. The hasher it passes leaves a trace in hashed and hashedBytes, which tells archives that
 * were read from entries taken over. That trace grows with each rebuild, so a test clears it
 * before the step it wants to measure.
 */
#include "stapelo/group_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "stapelo/test_fixture.h"

namespace pultwacht {
namespace {

using testkit::archiveBytes;
using testkit::namesIn;
using testkit::sha256Of;
using testkit::StapeloTest;
using testkit::stickName;
using testkit::writeBytes;

namespace fs = std::filesystem;

// Gives each test a group folder that already exists. The rebuild goes through place.Hash rather
// than the default hasher, which is what lets the tests see in hashed and hashedBytes which
// archives were read.
class IndexTest : public StapeloTest {
 protected:
  // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot be used
  // in a constructor.
  IndexTest() { EXPECT_TRUE(makeDirs(group)); }

  // An archive lying in the group as if copied there earlier; returns its bytes.
  std::string lay(const std::string& version, size_t size = 1000) {
    std::string bytes = archiveBytes(version, size);
    // The name depends on the version alone, so laying a version a second time replaces the
    // earlier archive. The test for replaced archives relies on this.
    writeBytes(group + "/" + stickName(version), bytes);
    return bytes;
  }
  Status rebuild(const IndexUpdate& update = {}) { return writeIndex(group, update, place.Hash); }
  void plantIndex(const std::string& text) { writeBytes(group + "/" + kIndexFileName, text); }
};

// The lengths 0, 3, 1,048,576 and 3,145,745 bytes cover an empty file, a short one, one that ends
// on a 1 MiB boundary and one with 17 bytes left over, where a reading loop is likeliest to drop
// or repeat data.
TEST(FileSha256, MatchesTheDigestOfTheWholeFileAcrossChunks) {
  testkit::TempDir tmp;
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"abc", "abc"},
      {"one chunk exactly", archiveBytes("a", size_t{1} << 20)},
      {"three chunks and a bit", archiveBytes("b", (size_t{3} << 20) + 17)},
  };
  for (const Case& c : cases) {
    writeBytes(tmp.file("f"), c.bytes);
    Expected<std::string> sum = fileSHA256(tmp.file("f"));
    ASSERT_TRUE(sum) << c.name << ": " << sum.error().Message;
    EXPECT_EQ(*sum, sha256Of(c.bytes)) << c.name;
  }
  writeBytes(tmp.file("f"), "abc");
  // A digest written out in full does not depend on sha256Of. Were the helper and fileSHA256 wrong
  // in the same way, the loop above would still pass.
  EXPECT_EQ(*fileSHA256(tmp.file("f")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FileSha256, ReadsOnlyRegularFilesAndFollowsNoLink) {
  testkit::TempDir tmp;
  writeBytes(tmp.file("real"), "abc");
  ASSERT_EQ(::symlink(tmp.file("real").c_str(), tmp.file("link").c_str()), 0);
  // Nothing ever writes to this pipe. A plain blocking open for reading would wait for a writer,
  // so a mistake here shows as a hanging test rather than a wrong value.
  ASSERT_EQ(::mkfifo(tmp.file("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(makeDirs(tmp.file("folder")));
  struct Case {
    const char* name;
    ErrorKind kind;
  } cases[] = {{"missing", ErrorKind::NotFound},
               {"link", ErrorKind::FileSystem},
               {"fifo", ErrorKind::FileSystem},
               {"folder", ErrorKind::FileSystem}};
  // Absence has a kind of its own, so that a caller can tell it from a name that exists but is no
  // regular file. In each case the message has to contain the path.
  for (const Case& c : cases) {
    Expected<std::string> sum = fileSHA256(tmp.file(c.name));
    ASSERT_FALSE(sum) << c.name;
    EXPECT_EQ(sum.error().Kind, c.kind) << c.name;
    EXPECT_NE(sum.error().Message.find(tmp.file(c.name)), std::string::npos) << sum.error().Message;
  }
}

TEST(IsoTime, WritesLocalTimeWithItsOffsetAndZForZero) {
  // The offset moves the clock fields and is also printed: 11:53:27 less 16200 seconds is
  // 07:23:27, written with -04:30. Half-hour offsets on both sides of zero catch minutes that are
  // lost or carry a sign of their own. The last row is the leap day of a century year.
  struct Case {
    std::time_t moment;
    long offset;
    const char* text;
  } cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1714564407, 0, "2024-05-01T11:53:27Z"},
      {1714564407, 7200, "2024-05-01T13:53:27+02:00"},
      {1714564407, 3600, "2024-05-01T12:53:27+01:00"},
      {1714564407, -16200, "2024-05-01T07:23:27-04:30"},
      {1714564407, 19800, "2024-05-01T17:23:27+05:30"},
      {951782400, 0, "2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(isoTime(c.moment, c.offset), c.text) << c.moment << " " << c.offset;
}

TEST(IsoTime, LocalTimeFollowsTheSystemsZone) {
  const char* old = std::getenv("TZ");
  // Copied at once, since the pointer from getenv may no longer hold the old text after setenv.
  const std::string saved = old ? old : "";
  // POSIX zones count westwards, so "CET-1" lies one hour east of UTC and "4:30" means -04:30. The
  // middle rule starts summer time on the last Sunday of March, which is why 1 May gets +02:00 and
  // not +01:00.
  struct Case {
    const char* zone;
    const char* text;
  } cases[] = {{"UTC0", "2024-05-01T11:53:27Z"},
               {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-05-01T13:53:27+02:00"},
               {"<-0430>4:30", "2024-05-01T07:23:27-04:30"}};
  for (const Case& c : cases) {
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    // A fatal assertion would leave the function here and skip the restore below, so later tests
    // in the process would run in the wrong zone.
    EXPECT_EQ(isoLocalTime(1714564407), c.text) << c.zone;
  }
  // The pointer is only tested for null here; the text comes from the copy. Unset and empty are
  // kept apart because the system may treat them differently.
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(SerializeIndex, WritesTheExactLayoutStapeloReads) {
  WfIndex empty;
  empty.Schema = 1;
  EXPECT_EQ(serializeIndex(empty), "{\n  \"schema\": 1,\n  \"latest\": \"\",\n  \"versions\": []\n}");

  WfIndex one;
  one.Schema = 1;
  one.Latest = "2.1.1.2";
  // 5,000,000,000 does not fit into 32 bits, so a size narrowed on its way to the text would show.
  one.Versions.push_back({"2.1.1.2", "grandMA3_stick_v2.1.1.2.zip", "2024-05-01T14:03:27+02:00", 5000000000,
                          std::string(64, 'a')});
  EXPECT_EQ(serializeIndex(one),
            "{\n"
            "  \"schema\": 1,\n"
            "  \"latest\": \"2.1.1.2\",\n"
            "  \"versions\": [\n"
            "    {\n"
            "      \"version\": \"2.1.1.2\",\n"
            "      \"file\": \"grandMA3_stick_v2.1.1.2.zip\",\n"
            "      \"downloaded\": \"2024-05-01T14:03:27+02:00\",\n"
            "      \"size\": 5000000000,\n"
            "      \"sha256\": \"" +
                std::string(64, 'a') +
                "\"\n"
                "    }\n"
                "  ]\n"
                "}");
}

TEST_F(IndexTest, ReadIndexNeverFailsAndTakesWhateverDecodes) {
  const std::string sum(64, 'b');
  // A bad member costs only itself: "size":"12" leaves Size at 0 while the file name beside it is
  // kept. 18446744073709551615 is above the largest int64_t, 9223372036854775807, and also gives 0
  // instead of a wrapped negative number. Text that does not parse, or goes too deep, gives the
  // empty index even where good members stand next to the damage.
  struct Case {
    std::string name;
    std::string text;  // "<none>": no file
    WfIndex want;
  } cases[] = {
      {"no file", "<none>", {}},
      {"broken", R"({"schema": 1, "latest": "2.1)", {}},
      {"not an object", R"([{"schema": 1}])", {}},
      {"plain",
       R"({"schema":1,"latest":"2.1.1.2","versions":[{"version":"2.1.1.2","file":"f.zip","downloaded":"d","size":7,"sha256":")" +
           sum + R"("}]})",
       {1, "2.1.1.2", {{"2.1.1.2", "f.zip", "d", 7, sum}}}},
      {"byte order mark", "\xEF\xBB\xBF{\"schema\":1,\"latest\":\"2.0\"}", {1, "2.0", {}}},
      {"newer schema with more keys",
       R"({"schema":2,"latest":"3.0","pools":["x"],"versions":[{"file":"g.zip","size":9,"sha256":")" + sum +
           R"(","signature":"s"}]})",
       {2, "3.0", {{"", "g.zip", "", 9, sum}}}},
      {"wrong types left out",
       R"({"schema":"1","latest":5,"versions":[{"file":"h.zip","size":"12","sha256":null,"downloaded":"d"}]})",
       {0, "", {{"", "h.zip", "d", 0, ""}}}},
      {"entries that are no objects skipped",
       R"({"versions":[1,"x",{"file":"i.zip"},null]})",
       {0, "", {{"", "i.zip", "", 0, ""}}}},
      {"keys in another letter case",
       R"({"Schema":1,"LATEST":"2.2","Versions":[{"File":"j.zip","Size":3}]})",
       {1, "2.2", {{"", "j.zip", "", 3, ""}}}},
      {"size beyond 64 bits",
       R"({"versions":[{"file":"k.zip","size":18446744073709551615}]})",
       {0, "", {{"", "k.zip", "", 0, ""}}}},
      // A member nested 60,000 levels deep, then another: damaged, not a crash.
      {"deeply nested",
       R"({"a": )" + std::string(60000, '[') + std::string(60000, ']') + R"(, "schema": 1, "latest": "2.0"})",
       {}},
      {"deeply nested entry",
       R"({"schema": 1, "versions": [{"file": )" + std::string(60000, '{') + std::string(60000, '}') + "}]}",
       {}},
  };
  for (const Case& c : cases) {
    // Takes away the file of the case before, without which "no file" would read an old one.
    // Removing a name that does not exist is no error.
    fs::remove(group + "/" + kIndexFileName);
    if (c.text != "<none>") plantIndex(c.text);
    EXPECT_EQ(readIndex(group), c.want) << c.name;
  }
  // A link at the index's name is not followed.
  fs::remove(group + "/" + kIndexFileName);
  // The target is a valid index with a latest version, so the empty result can only come from the
  // link being refused.
  writeBytes(tmp.file("elsewhere.json"), R"({"schema":1,"latest":"9.9"})");
  ASSERT_EQ(::symlink(tmp.file("elsewhere.json").c_str(), (group + "/" + kIndexFileName).c_str()), 0);
  EXPECT_EQ(readIndex(group), WfIndex{});
}

TEST_F(IndexTest, AnEmptyGroupGetsAnEmptyIndex) {
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(indexText(), "{\n  \"schema\": 1,\n  \"latest\": \"\",\n  \"versions\": []\n}");
}

TEST_F(IndexTest, IndexesExactlyTheStickArchives) {
  // The accepted names stand newest first, because the comparison below checks order as well as
  // content. A further accepted name has to go in at its place by version.
  struct Case {
    std::string name;
    bool indexed;
  } cases[] = {
      {"grandMA3_stick_v2.1.1.2.zip", true},       {"grandMA3_stick_v2.1.1.zip", true},
      {"grandMA3_stick_v2.1.zip", false},          {"grandMA3_stick_v2.1.1.2.3.zip", false},
      {"grandMA3_stick_v2.1.1.ZIP", false},        {"grandma3_stick_v2.1.1.1.zip", false},
      {"grandMA3_stick_v2.1.1.1.zip.part", false}, {"xgrandMA3_stick_v2.1.1.1.zip", false},
      {"grandMA3_onPC_v2.1.1.1.zip", false},       {"notizen.txt", false},
  };
  for (const Case& c : cases) writeBytes(group + "/" + c.name, "x");
  // A folder or a link under an archive's name is no archive.
  ASSERT_TRUE(makeDirs(group + "/grandMA3_stick_v2.2.0.0.zip"));
  writeBytes(tmp.file("outside.zip"), "outside");
  // The target is a regular file outside the group, so a check that looked through the link would
  // take it for an archive.
  ASSERT_EQ(::symlink(tmp.file("outside.zip").c_str(), (group + "/grandMA3_stick_v2.3.0.0.zip").c_str()), 0);
  ASSERT_TRUE(makeDirs(group + "/Unterordner"));

  ASSERT_TRUE(rebuild());
  std::vector<std::string> want;
  for (const Case& c : cases)
    if (c.indexed) want.push_back(c.name);
  EXPECT_EQ(indexedFiles(), want);
  EXPECT_EQ(index().Versions[0].Version, "2.1.1.2");
  // A version of three parts stays as the file name spells it; no fourth part is added.
  EXPECT_EQ(index().Versions[1].Version, "2.1.1");
  // The list of entries would not show an archive that was read first and dropped afterwards, so
  // the hasher's trace is checked too.
  EXPECT_EQ(std::count(hashed.begin(), hashed.end(), "grandMA3_stick_v2.3.0.0.zip"), 0)
      << "the link was read";
}

TEST_F(IndexTest, EntriesCarryNameSizeChecksumAndTimeNewestFirst) {
  const std::string a = lay("2.9.1.0", 1500);
  const std::string b = lay("2.10.0.0", 2500);
  const std::string c = lay("2.1.1.2", 500);
  lay("2.1.1", 100);
  // An archive found in the folder is dated by its modification time.
  const std::string older = group + "/" + stickName("2.1.1.2");
  // The two values are access and modification time. They are set after the archive is written, as
  // writing would renew the modification time.
  struct timespec times[2] = {{951782400, 0}, {951782400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

  ASSERT_TRUE(rebuild());
  const WfIndex idx = index();
  EXPECT_EQ(idx.Schema, 1);
  ASSERT_EQ(idx.Versions.size(), 4u);
  // Downloaded is compared with itself, which takes it out of this check: the archive was written
  // a moment ago and its time is not known beforehand. The pattern below checks its form.
  EXPECT_EQ(idx.Versions[0],
            (WfVersion{"2.10.0.0", stickName("2.10.0.0"), idx.Versions[0].Downloaded, 2500, sha256Of(b)}));
  EXPECT_EQ(idx.Versions[1],
            (WfVersion{"2.9.1.0", stickName("2.9.1.0"), idx.Versions[1].Downloaded, 1500, sha256Of(a)}));
  EXPECT_EQ(idx.Versions[2],
            (WfVersion{"2.1.1.2", stickName("2.1.1.2"), isoLocalTime(951782400), 500, sha256Of(c)}));
  EXPECT_EQ(idx.Versions[3].Version, "2.1.1");
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))");
  for (const WfVersion& v : idx.Versions) EXPECT_TRUE(std::regex_match(v.Downloaded, iso)) << v.Downloaded;
  EXPECT_EQ(idx.Latest, "2.10.0.0") << "no active version yet: the newest";
  const std::string text = indexText();
  EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(text.back(), '}');
}

TEST_F(IndexTest, ChoosesTheActiveVersion) {
  struct Case {
    std::string name;
    std::vector<std::string> present;
    std::string oldLatest;
    std::string candidate;
    std::string want;
  } cases[] = {
      {"a current push becomes active", {"2.0.0.0", "2.1.0.0"}, "2.1.0.0", "2.0.0.0", "2.0.0.0"},
      {"an older push keeps the active one", {"2.0.0.0", "2.1.0.0", "2.2.0.0"}, "2.1.0.0", "", "2.1.0.0"},
      {"a candidate without its archive does not count", {"2.0.0.0", "2.1.0.0"}, "2.0.0.0", "9.9", "2.0.0.0"},
      {"the active archive deleted by hand: the newest", {"2.0.0.0", "2.1.0.0"}, "2.5.0.0", "", "2.1.0.0"},
      {"no old index: the newest", {"2.0.0.0", "2.1.0.0"}, "", "", "2.1.0.0"},
      {"the same version spelt otherwise is not the same", {"2.1.1"}, "2.1.1.0", "", "2.1.1"},
      {"nothing in the folder", {}, "2.1.0.0", "2.1.0.0", ""},
  };
  for (const Case& c : cases) {
    // Clears the index along with the archives, so the active version of one case cannot decide
    // the next.
    for (const std::string& name : namesIn(group)) fs::remove(group + "/" + name);
    for (const std::string& v : c.present) lay(v);
    if (!c.oldLatest.empty()) plantIndex(R"({"schema":1,"latest":")" + c.oldLatest + R"(","versions":[]})");
    // Only the candidate is set. With no pushed file named, the choice of the active version is
    // tested apart from the checksum handling.
    ASSERT_TRUE(rebuild({c.candidate, "", ""})) << c.name;
    EXPECT_EQ(index().Latest, c.want) << c.name;
  }
}

TEST_F(IndexTest, UnchangedArchivesAreNotReadAgain) {
  lay("2.0.0.0", 3000);
  lay("2.1.0.0", 5000);
  lay("2.2.0.0", 7000);
  ASSERT_TRUE(rebuild());
  // 3000 + 5000 + 7000: with no index to take from, each archive is read once and in full.
  EXPECT_EQ(hashedBytes, 15000);
  const WfIndex first = index();

  // Nothing changed: nothing read, the entries stay as they were, times included.
  hashed.clear();
  hashedBytes = 0;
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(hashedBytes, 0);
  // The comparison covers the whole index, so an entry dated anew would fail even though its
  // checksum is right.
  EXPECT_EQ(index(), first);

  // One archive replaced by one of another size: only that one is read.
  hashed.clear();
  // One byte more under the same name. The size is what gives the change away, as the modification
  // time plays no part in taking an entry over.
  const std::string replaced = lay("2.1.0.0", 5001);
  ASSERT_TRUE(rebuild());
  EXPECT_EQ(hashed, std::vector<std::string>{stickName("2.1.0.0")});
  EXPECT_EQ(index().Versions[1].SHA256, sha256Of(replaced));
}

TEST_F(IndexTest, AnEntryWithoutAUsableChecksumIsReadAgain) {
  const std::string bytes = lay("2.0.0.0", 3000);
  // An old checksum is used only if it is 64 lower-case hex digits and the recorded size equals
  // the file's. The row of capital A has the right length and fails on letter case alone; 2999
  // against 3000 fails on size with a correct checksum.
  struct Case {
    std::string name;
    std::string sha;
    int64_t size;
    bool read;
  } cases[] = {
      {"good entry", sha256Of(bytes), 3000, false}, {"empty checksum", "", 3000, true},
      {"not a checksum", "abc", 3000, true},        {"upper-case digits", std::string(64, 'A'), 3000, true},
      {"other size", sha256Of(bytes), 2999, true},
  };
  for (const Case& c : cases) {
    plantIndex(R"({"schema":1,"latest":"2.0.0.0","versions":[{"version":"2.0.0.0","file":")" +
               stickName("2.0.0.0") + R"(","downloaded":"2000-01-01T00:00:00Z","size":)" +
               std::to_string(c.size) + R"(,"sha256":")" + c.sha + R"("}]})");
    hashed.clear();
    ASSERT_TRUE(rebuild()) << c.name;
    // The checksum below comes out right in each case, so the number of reads is what separates an
    // entry taken over from one worked out again.
    EXPECT_EQ(hashed.size(), c.read ? 1u : 0u) << c.name;
    EXPECT_EQ(index().Versions.at(0).SHA256, sha256Of(bytes)) << c.name;
    // A re-read entry keeps no time of its own: it is dated by the file.
    if (c.read) {
      EXPECT_NE(index().Versions.at(0).Downloaded, "2000-01-01T00:00:00Z") << c.name;
    }
  }
}

TEST_F(IndexTest, TheJustPushedArchiveGetsAFreshChecksumAndTime) {
  const std::string bytes = lay("2.0.0.0", 3000);
  const std::string stale = std::string(64, 'c');  // what an earlier archive of that size had
  // The planted entry matches the archive in name and size and its checksum is well formed, so an
  // ordinary rebuild would take it over. Naming the archive as pushed is what forces the fresh
  // one.
  plantIndex(R"({"schema":1,"latest":"","versions":[{"version":"2.0.0.0","file":")" + stickName("2.0.0.0") +
             R"(","downloaded":"2000-01-01T00:00:00Z","size":3000,"sha256":")" + stale + R"("}]})");

  // Pushed without a known checksum (the copy was skipped): read again.
  ASSERT_TRUE(rebuild({"2.0.0.0", stickName("2.0.0.0"), ""}));
  EXPECT_EQ(hashed, std::vector<std::string>{stickName("2.0.0.0")});
  WfVersion v = index().Versions.at(0);
  EXPECT_EQ(v.SHA256, sha256Of(bytes));
  EXPECT_NE(v.Downloaded, "2000-01-01T00:00:00Z");

  // Pushed with the checksum its copy worked out: taken as it is, nothing read.
  hashed.clear();
  // Deliberately not the digest of the archive. Finding it in the index proves that the value
  // handed in was used and not worked out again.
  const std::string fromCopy = std::string(64, 'd');
  ASSERT_TRUE(rebuild({"2.0.0.0", stickName("2.0.0.0"), fromCopy}));
  EXPECT_TRUE(hashed.empty());
  EXPECT_EQ(index().Versions.at(0).SHA256, fromCopy);
}

TEST_F(IndexTest, ANewerSchemaIsReadAndWrittenBackAsSchemaOne) {
  const std::string bytes = lay("2.0.0.0", 3000);
  plantIndex(R"({"schema":7,"latest":"2.0.0.0","future":true,"versions":[{"version":"2.0.0.0","file":")" +
             stickName("2.0.0.0") + R"(","downloaded":"2001-01-01T00:00:00Z","size":3000,"sha256":")" +
             sha256Of(bytes) + R"(","signed":"x"}]})");
  ASSERT_TRUE(rebuild());
  EXPECT_TRUE(hashed.empty()) << "its checksums are used";
  const std::string text = indexText();
  // The file is written from the known fields alone, so keys of a newer schema do not survive a
  // rebuild.
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(text.find("signed"), std::string::npos);
  const WfIndex idx = index();
  EXPECT_EQ(idx.Schema, 1);
  // The time stays because the entry was taken over; a re-read one would carry the file's own
  // time.
  EXPECT_EQ(idx.Versions.at(0).Downloaded, "2001-01-01T00:00:00Z");
}

TEST_F(IndexTest, ADamagedIndexIsReplacedByOneBuiltFromTheFolder) {
  const std::string bytes = lay("2.0.0.0", 3000);
  // The length is given for the three NUL bytes because a string built from the bare literal would
  // end at the first one and be empty. The other texts are cut off, hold nothing but a byte-order
  // mark, or nest too deep.
  for (const std::string& damaged :
       {std::string("{\"schema\":1,\"versions\":[{\"file\":"), std::string("\0\0\0", 3),
        std::string("\xEF\xBB\xBF"),
        "{\"a\": " + std::string(60000, '[') + std::string(60000, ']') + ", \"b\": 1}"}) {
    plantIndex(damaged);
    hashed.clear();
    ASSERT_TRUE(rebuild());
    EXPECT_EQ(hashed.size(), 1u);
    EXPECT_EQ(index().Versions.at(0).SHA256, sha256Of(bytes));
    // The active version is lost with the damaged file, so the newest archive present takes its
    // place.
    EXPECT_EQ(index().Latest, "2.0.0.0");
  }
}

TEST_F(IndexTest, AFailedRebuildLeavesTheOldIndexAsItWas) {
  // The checksum case needs an archive: in an empty folder the failing hasher would not be called.
  lay("2.0.0.0", 3000);
  const std::string old = R"({"schema":1,"latest":"1.0","versions":[]})";
  struct Case {
    std::string name;
    std::function<Status()> run;
    std::string lead;
  } cases[] = {
      {"checksum fails",
       [&] {
         FileHasher broken = [](const std::string&) -> Expected<std::string> {
           return fail(ErrorKind::FileSystem, "Lesefehler");
         };
         return writeIndex(group, {}, broken);
       },
       "Prüfsumme für grandMA3_stick_v2.0.0.0.zip: Lesefehler"},
      {"folder cannot be listed", [&] { return writeIndex(group + "/fehlt", {}, place.Hash); },
       "Ordner kann nicht gelesen werden: " + group + "/fehlt"},
  };
  for (const Case& c : cases) {
    plantIndex(old);
    Status s = c.run();
    ASSERT_FALSE(s) << c.name;
    // Only the start is compared, as the reason from the system may follow it.
    EXPECT_EQ(s.error().Message.substr(0, c.lead.size()), c.lead) << c.name << ": " << s.error().Message;
    EXPECT_EQ(indexText(), old) << c.name;
  }
  // The index cannot be replaced: a folder stands at its name.
  fs::remove(group + "/" + kIndexFileName);
  // The folder is given content so that it cannot be replaced or removed as an empty one could.
  // The check below also shows that nothing inside it was touched.
  ASSERT_TRUE(makeDirs(group + "/" + kIndexFileName + "/inhalt"));
  Status s = rebuild();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
  EXPECT_TRUE(fs::is_directory(group + "/" + kIndexFileName + "/inhalt"));
  EXPECT_EQ(namesIn(group), (std::vector<std::string>{stickName("2.0.0.0"), kIndexFileName}))
      << "no temporary file stays behind";
}

TEST_F(IndexTest, ClearsWhatInterruptedWritersLeftAndNothingElse) {
  lay("2.0.0.0", 3000);
  // Each kept name comes close to a leftover: "Kopie.zip.part" has the ending but no archive name
  // before it, and "wachtfirmware.json.bak" starts like a temporary file of the index.
  const std::vector<std::string> leftovers = {stickName("2.1.0.0") + ".part",
                                              "wachtfirmware.json.tmp-123-00ff00ff00ff00ff",
                                              "wachtfirmware.json.tmp"};
  const std::vector<std::string> kept = {"notizen.part", "Kopie.zip.part", "wachtfirmware.json.bak"};
  for (const std::string& name : leftovers) writeBytes(group + "/" + name, "half");
  for (const std::string& name : kept) writeBytes(group + "/" + name, "mine");
  ASSERT_TRUE(makeDirs(group + "/" + stickName("2.2.0.0") + ".part"));  // a folder is not ours to remove
  ASSERT_TRUE(rebuild());
  std::vector<std::string> want = {stickName("2.0.0.0"), stickName("2.2.0.0") + ".part",
                                   "Kopie.zip.part",     "notizen.part",
                                   kIndexFileName,       "wachtfirmware.json.bak"};
  // Puts the names in the order in which namesIn returns them: by byte value, so the capital K
  // comes before the small letters.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(namesIn(group), want);
}

}  // namespace
}  // namespace pultwacht
