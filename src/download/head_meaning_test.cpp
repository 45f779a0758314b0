/*
 * Checks how HeadReader sorts answer heads into Rest, NotRest, Whole and Refused. The cases start
 * from one head that fits a part of 1000 bytes of a 5000-byte file, then change a header field or
 * the status and compare the result of meaning(). The first test runs readers made with forRest,
 * one whose note has a tag and one whose note has only a date; the second runs a reader made with
 * forWhole. No network or file is involved, since the heads are built in memory.
 */
#include "download/head_meaning.h"

#include <gtest/gtest.h>

#include <string>

namespace pultwacht {
namespace {

constexpr const char* kUrl = "https://www.example.com/fileadmin/grandMA3_stick_v2.2.1.1.zip";
// The quotes are part of the tag's value. Tags are compared as whole strings, so a W/ prefix is
// enough to make one differ.
constexpr const char* kTag = "\"5f3a-1388\"";
constexpr const char* kDate = "Tue, 14 Nov 2023 12:00:00 GMT";

// The answer a fitting server gives to a request for the bytes from 1000 on of a file of
// 5000: each case changes one thing of it.
HttpHead rest() {
  HttpHead h;
  h.Status = 206;
  // Must agree with the range below: its last position is inclusive, so 1000 to 4999 is 5000 -
  // 1000 = 4000 bytes.
  h.ContentLength = 4000;
  h.ContentRange = "bytes 1000-4999/5000";
  h.ETag = kTag;
  h.LastModified = kDate;
  return h;
}

// Each call changes its own new head, so no change carries over into another case.
template <class F>
HttpHead restWith(F change) {
  HttpHead h = rest();
  change(h);
  return h;
}

// Keeps the fitting range, length and validators, so a result other than Rest comes from the
// status alone.
HttpHead withStatus(long status) {
  HttpHead h = rest();
  h.Status = status;
  return h;
}

TEST(HeadMeaning, AnAnswerToARequestForTheRestContinuesThePartOnlyWhenAllOfItsHeadFits) {
  const HeadReader tagged = HeadReader::forRest(1000, ResumeNote{kUrl, kTag, kDate, 5000});
  // The empty tag makes continuesPart compare the date instead, and the answer's own tag is then
  // ignored.
  const HeadReader dated = HeadReader::forRest(1000, ResumeNote{kUrl, "", kDate, 5000});
  struct Case {
    const char* what;
    // A reference, so both readers have to be declared before the table and outlive it.
    const HeadReader& reader;
    HttpHead head;
    HeadMeaning want;
  };
  // A ContentLength of -1 skips the length check, while 3999 fails it against the 4000 bytes of
  // the range. The range 1000-5999/6000 is consistent in itself and fails only because the note
  // says 5000.
  const Case cases[] = {
      {"the rest of the file", tagged, rest(), HeadMeaning::Rest},
      {"no length announced", tagged, restWith([](HttpHead& h) { h.ContentLength = -1; }), HeadMeaning::Rest},
      {"identity coding", tagged, restWith([](HttpHead& h) { h.ContentEncoding = "identity"; }),
       HeadMeaning::Rest},
      {"the tag decides, not the date", tagged, restWith([](HttpHead& h) { h.LastModified = "gestern"; }),
       HeadMeaning::Rest},
      {"another tag", tagged, restWith([](HttpHead& h) { h.ETag = "\"5f3a-1389\""; }), HeadMeaning::NotRest},
      {"no tag", tagged, restWith([](HttpHead& h) { h.ETag.clear(); }), HeadMeaning::NotRest},
      {"a weak form of the tag", tagged, restWith([](HttpHead& h) { h.ETag = std::string("W/") + kTag; }),
       HeadMeaning::NotRest},
      {"a date-only note, the date fits", dated, restWith([](HttpHead& h) { h.ETag = "\"anders\""; }),
       HeadMeaning::Rest},
      {"a date-only note, another date", dated, restWith([](HttpHead& h) { h.LastModified = "gestern"; }),
       HeadMeaning::NotRest},
      {"a date-only note, no date", dated, restWith([](HttpHead& h) { h.LastModified.clear(); }),
       HeadMeaning::NotRest},
      {"starts before the part's end", tagged,
       restWith([](HttpHead& h) { h.ContentRange = "bytes 999-4999/5000"; }), HeadMeaning::NotRest},
      {"starts after the part's end", tagged,
       restWith([](HttpHead& h) { h.ContentRange = "bytes 1001-4999/5000"; }), HeadMeaning::NotRest},
      {"stops before the file's end", tagged,
       restWith([](HttpHead& h) { h.ContentRange = "bytes 1000-4998/5000"; }), HeadMeaning::NotRest},
      {"a file of another length", tagged,
       restWith([](HttpHead& h) { h.ContentRange = "bytes 1000-5999/6000"; }), HeadMeaning::NotRest},
      {"an unknown total", tagged, restWith([](HttpHead& h) { h.ContentRange = "bytes 1000-4999/*"; }),
       HeadMeaning::NotRest},
      {"no Content-Range", tagged, restWith([](HttpHead& h) { h.ContentRange.clear(); }),
       HeadMeaning::NotRest},
      {"a length that disagrees with the range", tagged,
       restWith([](HttpHead& h) { h.ContentLength = 3999; }), HeadMeaning::NotRest},
      {"a coded body", tagged, restWith([](HttpHead& h) { h.ContentEncoding = "gzip"; }),
       HeadMeaning::NotRest},
      {"range not satisfiable", tagged, withStatus(416), HeadMeaning::NotRest},
      {"the whole file instead", tagged, withStatus(200), HeadMeaning::Whole},
      {"not found", tagged, withStatus(404), HeadMeaning::Refused},
      {"a server error", tagged, withStatus(500), HeadMeaning::Refused},
      {"a fitting head under another status", tagged, withStatus(204), HeadMeaning::Refused},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reader.meaning(c.head), c.want) << c.what;
}

TEST(HeadMeaning, AnAnswerToARequestForTheWholeFileIsOnlyEverWholeOrRefused) {
  // Without a part the 206 and 416 branch is skipped, so even the well-formed 206 from withStatus
  // is Refused, never Rest or NotRest.
  const HeadReader whole = HeadReader::forWhole();
  const struct {
    long status;
    HeadMeaning want;
  } cases[] = {
      {200, HeadMeaning::Whole},   {206, HeadMeaning::Refused}, {416, HeadMeaning::Refused},
      {304, HeadMeaning::Refused}, {404, HeadMeaning::Refused}, {503, HeadMeaning::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(whole.meaning(withStatus(c.status)), c.want) << c.status;
}

}  // namespace
}  // namespace pultwacht
