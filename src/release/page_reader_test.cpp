/*
 * Checks decodeToken on single tokens and parsePage on whole pages, which the testkit helpers
 * assemble from file names and tokens. Where a case depends on a certain sign inside a token, such
 * as = or +, the address is chosen or grown to produce it, and several tests first assert that the
 * fixture really has the property. Some later tests read pages of a MiB and more, where a link
 * behind long runs or across slice ends must still come out unchanged. The tests share no state
 * and can run in any order.
 */
#include "release/page_reader.h"

#include <gtest/gtest.h>

#include "testsupport/page_builder.h"
#include "util/base64.h"

namespace pultwacht {
namespace {

using testkit::linkFor;
using testkit::makeToken;
using testkit::pageWith;
using testkit::phpArray;

// Keeps the order of the list, so comparing the result with a vector checks the sorting as well as
// the versions.
std::vector<std::string> versionsOf(const std::vector<OldFile>& list) {
  std::vector<std::string> out;
  for (const OldFile& f : list) out.push_back(f.Version);
  return out;
}

// Cuts the trailing = off and expects Token in its full form, so the padding has to be worked out
// from the length: a remainder of 2 modulo 4 takes two =, a remainder of 3 takes one.
TEST(DecodeToken, AcceptsStrictBase64AndRestoresPadding) {
  // Grow the address until the token ends in padding.
  std::string url = "https://x.test/fileadmin/grandMA3_stick_v2.0.0.zip?";
  while (makeToken(url, "grandMA3_stick_v2.0.0.zip").back() != '=') url += "a";
  std::string full = makeToken(url, "grandMA3_stick_v2.0.0.zip");
  ASSERT_EQ(full.size() % 4, 0u);

  std::string stripped = full;
  while (!stripped.empty() && stripped.back() == '=') stripped.pop_back();
  ASSERT_NE(stripped, full) << "fixture should need padding";

  auto info = decodeToken(stripped);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->URL, url);
  EXPECT_EQ(info->FileName, "grandMA3_stick_v2.0.0.zip");
  EXPECT_EQ(info->Token, full);
}

TEST(DecodeToken, RejectsUnusableTokens) {
  // "~~~" encodes as "fn5+" and "???" as "Pz8/", so the token holds both signs.
  std::string good = makeToken("https://x.test/a.zip?~~~???", "grandMA3_stick_v2.0.0.zip");
  // Swaps in the URL-safe alphabet, which strict base64 does not know. The token is otherwise the
  // good one, so the alphabet alone must cause the refusal.
  std::string urlSafe = good;
  for (char& c : urlSafe) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  // The two escape rows spoil a token that is good by itself, and the two entry rows are proper
  // base64 with just one of u and f left out, so a row that gets through points at one missing
  // check.
  struct Case {
    const char* what;
    std::string token;
  } cases[] = {
      {"bad percent escape", "%G1" + good},
      {"percent at the end", good + "%"},
      {"not base64", "!!!!!!!!!!!!!!!!!!!!!!!!"},
      {"no u entry", base64Encode("a:1:{s:1:\"f\";s:5:\"x.zip\";}")},
      {"no f entry", base64Encode("a:1:{s:1:\"u\";s:5:\"x.zip\";}")},
      {"url-safe alphabet", urlSafe},
  };
  ASSERT_NE(urlSafe, good) << "fixture should contain + or /";
  for (const Case& c : cases) EXPECT_FALSE(decodeToken(c.token)) << c.what;
}

// Unescaping has to come before the base64 step, which knows no %. The signs are escaped as %2B
// and %3D but %2f, so hex digits of both cases must be read.
TEST(DecodeToken, UnescapesPercentEncodedTokens) {
  std::string url = "https://x.test/a?b=c&d~~~???";
  while (makeToken(url, "grandMA3_v2.0.0_full_package.zip").back() != '=') url += "a";
  std::string token = makeToken(url, "grandMA3_v2.0.0_full_package.zip");
  std::string escaped;
  for (char c : token) {
    if (c == '+')
      escaped += "%2B";
    else if (c == '/')
      escaped += "%2f";
    else if (c == '=')
      escaped += "%3D";
    else
      escaped += c;
  }
  auto info = decodeToken(escaped);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Token, token);
  EXPECT_EQ(info->URL, url);
}

TEST(parsePage, FindsEachSpellingOfTheDownloadParameter) {
  auto tokenFor = [](const std::string& name) { return makeToken("https://x.test/" + name, name); };
  // The four files share version 2.0.0, so a package missing from Files means that its link was
  // not recognised, not that its file counts as older.
  std::string page = "<a href=\"?download=" + tokenFor("grandMA3_stick_v2.0.0.zip") + "\">" +
                     "<a href=\"?tx[download%5D=" + tokenFor("grandMA3_onPC_win_v2.0.0.zip") + "\">" +
                     "<a href=\"?tx[download]=" + tokenFor("grandMA3_onPC_mac_v2.0.0.zip") + "\">" +
                     "<a href=\"?tx[download%5d=" + tokenFor("grandMA3_v2.0.0_full_package.zip") + "\">";
  auto r = parsePage(page);
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Version, "2.0.0");
  EXPECT_TRUE(r->Files.count("software"));
  EXPECT_TRUE(r->Files.count("onpc_win"));
  EXPECT_TRUE(r->Files.count("onpc_mac"));
  EXPECT_FALSE(r->Files.count("full")) << "lower-case %5d is not the parameter";
}

TEST(parsePage, DecodesCharacterReferencesBeforeLookingForTokens) {
  std::string url = "https://x.test/s.zip?";
  while (makeToken(url, "grandMA3_stick_v2.2.0.zip").back() != '=') url += "a";
  std::string token = makeToken(url, "grandMA3_stick_v2.2.0.zip");
  std::string escaped;
  // Base64 uses = for padding alone, so this changes just the tail of the token; the loop above
  // made sure that there is one.
  for (char c : token) escaped += c == '=' ? std::string("&#61;") : std::string(1, c);
  ASSERT_NE(escaped, token);
  auto r = parsePage("<a href=\"/?eID=csForceDownload&amp;download=" + escaped + "\">x</a>");
  ASSERT_TRUE(r) << r.error().Message;
  ASSERT_TRUE(r->Files.count("software"));
  EXPECT_EQ(r->Files.at("software").Token, token);
}

TEST(parsePage, FirstLinkForAFileNameWins) {
  std::string name = "grandMA3_stick_v2.2.1.1.zip";
  std::string page = linkFor(makeToken("https://first.test/" + name, name), name) +
                     linkFor(makeToken("https://second.test/" + name, name), name);
  auto r = parsePage(page);
  ASSERT_TRUE(r);
  // The two links differ only in their host, so the address tells which of them was kept.
  EXPECT_EQ(r->Files.at("software").URL, "https://first.test/" + name);
}

TEST(parsePage, AssignsCurrentAndOlderFilesPerPackage) {
  auto r = parsePage(pageWith({
      "grandMA3_stick_v2.2.1.1.zip", "grandMA3_stick_v2.1.1.2.zip", "grandMA3_stick_v2.10.0.zip.pdf",
      "grandMA3_stick_v2.0.2.0.zip", "grandMA3_stick_v2.1.9.zip", "grandMA3_stick_v2.1.10.zip",
      "grandMA3_v2.2.1.1_full_package.zip", "grandMA3_v2.1.1.2_full_package.zip",
      "grandMA3_viz_key_net_duct_v2.1.1.2.zip",  // no file at the newest version
      "grandMA3_release_notes_v9.9.9.pdf",       // not a zip: ignored for the version
      "grandMA3_stick_v2.2.1.1.0.zip",           // equal version, other spelling: in no map
  }));
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Version, "2.2.1.1");
  EXPECT_EQ(r->Files.at("software").FileName, "grandMA3_stick_v2.2.1.1.zip");
  EXPECT_EQ(r->Files.at("full").FileName, "grandMA3_v2.2.1.1_full_package.zip");
  EXPECT_FALSE(r->Files.count("viz_key"));
  EXPECT_FALSE(r->Files.count("onpc_win"));
  // Numeric order puts 2.1.10 before 2.1.9; comparing the versions as text would swap them.
  EXPECT_EQ(versionsOf(r->Archive.at("software")),
            (std::vector<std::string>{"2.1.10", "2.1.9", "2.1.1.2", "2.0.2.0"}));
  EXPECT_EQ(versionsOf(r->Archive.at("full")), (std::vector<std::string>{"2.1.1.2"}));
  EXPECT_EQ(versionsOf(r->Archive.at("viz_key")), (std::vector<std::string>{"2.1.1.2"}));
  ASSERT_EQ(r->Archive.size(), 5u) << "every catalogue key has a list";
  // A package without a link gets an empty list rather than no entry, so at() works for it without
  // a check.
  EXPECT_TRUE(r->Archive.at("onpc_mac").empty());
}

// A name outside the catalogue still sets the version, whatever the case of its prefix and
// extension. Both known packages are then older than 3.0.0, which leaves Files empty and moves
// them to Archive.
TEST(parsePage, NewestVersionMayComeFromAnyGrandma3Zip) {
  auto r = parsePage(pageWith({"GRANDMA3_something_else_v3.0.0.ZIP", "grandMA3_stick_v2.2.1.1.zip",
                               "grandMA3_onPC_win_v2.2.1.1.zip"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Version, "3.0.0");
  EXPECT_TRUE(r->Files.empty());
  EXPECT_EQ(versionsOf(r->Archive.at("software")), (std::vector<std::string>{"2.2.1.1"}));
  EXPECT_EQ(versionsOf(r->Archive.at("onpc_win")), (std::vector<std::string>{"2.2.1.1"}));
}

TEST(parsePage, FailsWithoutAnyVersion) {
  std::string shortToken = "<a href=\"?download=abc\">";
  std::string pdfOnly = pageWith({"grandMA3_release_notes_v2.2.1.1.pdf"});
  std::string noVersion = pageWith({"grandMA3_stick.zip"});
  // The length is passed because the text starts with a NUL, at which a plain C string would end:
  // 3 bytes, 12 for the tag text and 1 control character make 16.
  std::string binary("\x00\xff\xfe<a download=\x01", 16);
  // An empty page and a binary one must give the same message as a page whose links merely hold no
  // usable version.
  for (const std::string& page : {std::string(), shortToken, pdfOnly, noVersion, binary}) {
    auto r = parsePage(page);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message,
              "Auf der Seite wurde keine grandMA3-Version gefunden. Evtl. hat MA Lighting die Seite "
              "umgebaut.");
  }
}

TEST(parsePage, TokenValueStopsAtTheNextQuote) {
  // The declared lengths are wrong on purpose: the value runs to the next double quote.
  std::string raw =
      "a:2:{s:1:\"u\";s:99:\"https://x.test/s.zip\";s:1:\"f\";s:1:\"grandMA3_stick_v2.0.0.zip\";}";
  // A reader that trusted the lengths would run past the address with 99 and cut the file name to
  // "g" with 1. The package is found only when both values end at their quotes.
  auto r = parsePage(linkFor(base64Encode(raw), "x"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Files.at("software").URL, "https://x.test/s.zip");
}

// Pages built to make a reader that looks back or ahead too far slow: each is a few MiB and
// must be read to its end. The deadline turns "far too slow" into a wrong result instead
// of a hanging test; a linear reader needs well under a second for all of them.
TEST(parsePage, HostilePagesOfSeveralMiBAreReadToTheEnd) {
  const size_t size = size_t{4} << 20;
  auto repeat = [](const std::string& unit, size_t bytes) {
    // Appends whole units, so the result may be longer than asked by less than one unit but never
    // ends inside one.
    std::string s;
    while (s.size() < bytes) s += unit;
    return s;
  };
  // Stands at the very end of each page as its only usable link, so finding version 2.0.0 proves
  // that the reader got through everything before it.
  const std::string link = linkFor(makeToken("https://x.test/s.zip", "grandMA3_stick_v2.0.0.zip"), "s");
  // The reference &#65; stands for the letter A, so once decoded it continues a run instead of
  // ending it. The blank before the link is what ends such a run.
  struct Case {
    const char* what;
    std::string page;
  } cases[] = {
      {"one run of the parameter's name, then a stop",
       repeat("download", size) + " <a href=\"?a&amp;b\">" + link},
      {"runs of the name that slice ends cut, each with its stop",
       repeat(repeat("download", 200 * 1024) + " &amp;", size) + link},
      {"a token run over many slices",
       "download=" + repeat(std::string(1000, 'A') + "&#65;", size) + " " + link},
      {"a run of names over many slices",
       repeat(repeat("download", 100 * 1024) + "&#65;", size) + " " + link},
      {"a run of parameters without tokens", repeat("download%5D=", size) + " &amp;" + link},
  };
  for (const Case& c : cases) {
    ASSERT_GE(c.page.size(), size) << c.what;
    auto r = parsePage(c.page, CancelToken().withTimeout(std::chrono::seconds(20)));
    ASSERT_TRUE(r) << c.what << ": " << r.error().Message;
    EXPECT_EQ(r->Version, "2.0.0") << c.what;
    EXPECT_EQ(r->Files.at("software").URL, "https://x.test/s.zip") << c.what;
  }
}

TEST(parsePage, StopsWhenTheTokenDoes) {
  const std::string page = pageWith({"grandMA3_stick_v2.2.1.1.zip"});
  // The same page succeeds with time to spare, so the failures below come from the token and not
  // from the page.
  ASSERT_TRUE(parsePage(page, CancelToken().withTimeout(std::chrono::seconds(20))));

  // With no time left the token has expired before reading starts; even a page this small must
  // look at it at least once.
  auto expired = parsePage(page, CancelToken().withTimeout(std::chrono::seconds(0)));
  ASSERT_FALSE(expired);
  // Running out of time is reported as an ordinary error, so a caller can tell it from a
  // cancellation, which has its own kind.
  EXPECT_EQ(expired.error().Kind, ErrorKind::Generic);
  EXPECT_EQ(expired.error().Message,
            "Die Download-Seite von malighting.com konnte nicht rechtzeitig gelesen werden.");

  CancelSource stop;
  stop.request_stop();
  auto cancelled = parsePage(page, CancelToken(stop.get_token()));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Kind, ErrorKind::Cancelled);
}

TEST(parsePage, IgnoresHugeRunsOfTokenCharacters) {
  // One unbroken run of 1 MiB that follows the parameter like a token but yields no file; it must
  // not swallow the real link behind it.
  std::string page(1 << 20, 'A');
  page = "download=" + page + linkFor(makeToken("https://x.test/s.zip", "grandMA3_stick_v2.0.0.zip"), "s");
  auto r = parsePage(page);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Version, "2.0.0");
}

}  // namespace
}  // namespace pultwacht

namespace pultwacht {
namespace {

// Large pages are read in slices; tokens whose signs are written as character references
// put slice ends inside tokens, which must not lose or change any link.
TEST(parsePage, LargePagesLoseNoLinkAtSliceEnds) {
  // Gives versions 1.0.0 to 1.0.3999 under different file names, so no link may be dropped as a
  // repeat: one file is current and 3999 are older.
  const int n = 4000;
  std::string page;
  std::vector<std::string> tokens;
  for (int i = 0; i < n; ++i) {
    std::string name = "grandMA3_stick_v1.0." + std::to_string(i) + ".zip";
    std::string token = makeToken(
        "https://x.test/~~~??"
        "?/" +
            name,
        name);
    tokens.push_back(token);
    std::string escaped;
    for (char c : token) {
      if (c == '=')
        escaped += "&#61;";
      else if (c == '+')
        escaped += "&#43;";
      else if (c == '/')
        escaped += "&#x2F;";
      else
        escaped += c;
    }
    // Shifts the links against the slice ends. As 7 and 97 have no common factor, 97 links in a
    // row get 97 different lengths: 0, 7, 14 and so on, with 98 wrapping to 1 at i = 14.
    page += std::string(static_cast<size_t>(i * 7 % 97), 'x');
    // Odd links write even the = of the parameter as a reference, so a slice end can also fall
    // between the name and its value.
    page += i % 2 ? "<a href=\"?download&#61;" : "<a href=\"/?eID=csForceDownload&amp;download=";
    page += escaped + "\">" + name + "</a>\n";
  }
  ASSERT_GT(page.size(), 1u << 20);
  auto r = parsePage(page);
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Version, "1.0.3999");
  const auto& old = r->Archive.at("software");
  ASSERT_EQ(old.size(), static_cast<size_t>(n - 1));
  for (const OldFile& f : old) {
    // Skips the four characters "1.0." to get back the index: "1.0.17" gives 17, and the token
    // made in that round must match exactly.
    int i = std::stoi(f.Version.substr(4));
    EXPECT_EQ(f.File.Token, tokens[static_cast<size_t>(i)]) << f.Version;
  }
}

}  // namespace
}  // namespace pultwacht
