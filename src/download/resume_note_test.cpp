/*
 * Checks the resume note at three levels: which server answers yield one, which texts are accepted
 * as one, and which files are read as one. Most cases start from a valid note or answer and spoil
 * a single property, so a wrong acceptance points at one missing check. The file test uses one
 * path throughout and puts a different entry there at each stage, so its steps depend on their
 * order.
 */
#include "download/resume_note.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

constexpr const char* kUrl = "https://www.example.com/fileadmin/grandMA3_stick_v2.2.1.1.zip";
constexpr const char* kDate = "Tue, 14 Nov 2023 12:00:00 GMT";

// The defaults describe an answer that can be continued, with a known length and no coding; each
// case then changes only what it is about.
HttpHead head(std::string etag, std::string date, int64_t length = 1000, std::string coding = "") {
  HttpHead h;
  h.Status = 200;
  h.ContentLength = length;
  h.ETag = std::move(etag);
  h.LastModified = std::move(date);
  h.ContentEncoding = std::move(coding);
  return h;
}

TEST(ResumeNote, OnlyAnAnswerThatCanBeAskedForAgainGetsANote) {
  struct Case {
    const char* what;
    HttpHead head;
    // nullopt stands for an answer that must not get a note.
    std::optional<ResumeNote> want;
  };
  const Case cases[] = {
      {"tag and date", head("\"abc\"", kDate), ResumeNote{kUrl, "\"abc\"", kDate, 1000}},
      {"a tag only", head("\"abc\"", ""), ResumeNote{kUrl, "\"abc\"", "", 1000}},
      {"a date only", head("", kDate), ResumeNote{kUrl, "", kDate, 1000}},
      {"a weak tag is no use for If-Range", head("W/\"abc\"", kDate), ResumeNote{kUrl, "", kDate, 1000}},
      {"a weak tag alone", head("W/\"abc\"", ""), std::nullopt},
      {"an unquoted tag", head("abc", ""), std::nullopt},
      {"neither", head("", ""), std::nullopt},
      {"no length", head("\"abc\"", kDate, -1), std::nullopt},
      {"a length of 0", head("\"abc\"", kDate, 0), std::nullopt},
      {"a coded body", head("\"abc\"", kDate, 1000, "gzip"), std::nullopt},
      {"identity coding", head("\"abc\"", kDate, 1000, "identity"), ResumeNote{kUrl, "\"abc\"", kDate, 1000}},
  };
  for (const Case& c : cases) EXPECT_EQ(noteFor(kUrl, c.head), c.want) << c.what;
  // The answer is a good one here, so only the address can be the reason for the refusal.
  EXPECT_EQ(noteFor("ftp://example.com/x.zip", head("\"abc\"", kDate)), std::nullopt);
}

TEST(ResumeNote, ReadsBackWhatItWroteAndRefusesAnythingElse) {
  const ResumeNote note{kUrl, "\"5f3a-40000000\"", kDate, 1073741824};
  EXPECT_EQ(parseNote(formatNote(note)), note);
  // An empty tag has to survive the round trip as an empty string: the member is still written,
  // since a note with three members is refused.
  const ResumeNote dateOnly{kUrl, "", kDate, 5};
  EXPECT_EQ(parseNote(formatNote(dateOnly)), dateOnly);

  // The raw strings hold JSON escapes, so \\r\\n reaches the check as a real line break after
  // decoding. The NUL cases give the length 1 explicitly, because a string built from the bare
  // literal would be empty.
  const std::string bad[] = {
      "",
      "[]",
      "{}",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"", "lastModified": "", "total": 5, "more": 1})",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"", "lastModified": ""})",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"", "lastModified": "", "total": 0})",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"", "lastModified": "", "total": -5})",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"", "lastModified": "", "total": 5.5})",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"", "lastModified": "", "total": "5"})",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"", "lastModified": "", "total": 18446744073709551615})",
      R"({"address": "https://a.example/x.zip", "etag": "a", "lastModified": "", "total": 5})",
      R"({"address": "https://a.example/x.zip", "etag": "", "lastModified": "", "total": 5})",
      R"({"address": "https://a.example/x.zip", "etag": "\"a\"\r\nX: 1", "lastModified": "", "total": 5})",
      R"({"address": "https://a.example/x.zip", "etag": "", "lastModified": "heute\n", "total": 5})",
      R"({"address": "file:///etc/passwd", "etag": "\"a\"", "lastModified": "", "total": 5})",
      R"({"address": 5, "etag": "\"a\"", "lastModified": "", "total": 5})",
      std::string(100, '[') + std::string(100, ']'),
      "\xEF\xBB\xBF" + formatNote(note),                               // a mark we never write
      formatNote(note) + std::string("\0", 1) + "garbage",             // a NUL, then anything
      formatNote(note) + std::string("\0", 1) + formatNote(dateOnly),  // or another note
      formatNote(note) + formatNote(note),                             // two notes
  };
  // The text is printed on failure, since the cases have no names.
  for (const std::string& text : bad) EXPECT_EQ(parseNote(text), std::nullopt) << text;
  // formatNote itself ends in a newline, so trailing white space has to be accepted.
  EXPECT_EQ(parseNote(formatNote(note) + "\n \t\r\n"), note) << "white space after the note is no harm";
}

TEST(ResumeNote, IsReadOnlyFromASmallRegularFileOfItsOwn) {
  testkit::TempDir dir;
  const std::string path = dir.file("a.zip.part.json");
  const ResumeNote note{kUrl, "\"abc\"", kDate, 1000};
  EXPECT_EQ(readNote(path), std::nullopt) << "no file, no note";

  // Proves that the path and the note are fine, so the refusals below come from the entry put
  // there.
  ASSERT_TRUE(writeNote(path, note));
  EXPECT_EQ(readNote(path), note);

  // Written afresh: a link at the name goes, what it pointed at stays.
  const std::string outside = dir.file("outside.txt");
  std::ofstream(outside) << "precious";
  // symlink fails when the name is taken, so the old note has to go first.
  ASSERT_TRUE(removeFile(path));
  ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
  // The outside text is no note either; the link is already refused when it is opened.
  EXPECT_EQ(readNote(path), std::nullopt) << "a link is never read through";
  ASSERT_TRUE(writeNote(path, note));
  EXPECT_EQ(readNote(path), note);
  // Had writeNote opened the link, the JSON would stand here instead.
  EXPECT_EQ(*readFile(outside), "precious");

  // Too big to be a note, however well-formed.
  std::string padded = formatNote(note);
  // Blanks right behind the opening brace are valid JSON, and kMaxNoteSize of them put the text
  // over the limit by the length of the note itself.
  padded.insert(1, kMaxNoteSize, ' ');
  ASSERT_TRUE(removeFile(path));
  std::ofstream(path, std::ios::binary) << padded;
  EXPECT_EQ(parseNote(padded), note) << "the text itself is a good note";
  // The same text that just parsed is refused as a file, so the size alone decides.
  EXPECT_EQ(readNote(path), std::nullopt);

  ASSERT_TRUE(removeFile(path));
  // Opened for reading in blocking mode, a FIFO without a writer would hang the test here.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(readNote(path), std::nullopt) << "a FIFO is refused without waiting for a writer";
}

}  // namespace
}  // namespace pultwacht
