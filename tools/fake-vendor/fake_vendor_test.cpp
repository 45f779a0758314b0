// The fake-vendor binary as the client sees it: started as a child process and spoken to
// over loopback HTTP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "codec.h"
#include "test_support.h"

namespace pultwacht::fakevendor {
namespace {

using testing::FakeVendorProcess;
using testing::httpGet;
using testing::HttpReply;
using testing::RawClient;
using testing::verifyZip;
using testing::zipEntryText;

constexpr const char* kPage = "/de/downloads/produkt/grandma3/";
// The file most tests fetch or bend. With no size set, the tests expect it to have 300 * 1024 =
// 307200 bytes.
constexpr const char* kStick = "grandMA3_stick_v2.2.1.1.zip";
constexpr const char* kFileDir = "/fileadmin/user_upload/downloads/grandMA3/";

// One download link as a client reading the page finds it.
struct PageLink {
  std::string Param;        // "download=...", "download%5D=..." as it stands after entity decoding
  std::string Written;      // the token text as written
  std::string PaddedToken;  // unescaped and padded to a multiple of four
  // Url and File are both empty when the token does not decode or lacks either field.
  std::string Url;          // "u"
  std::string File;         // "f"
};

// "&#61;" is handled before "&amp;", so "&amp;#61;" ends as the literal text "&#61;" and is not
// decoded twice. Each replacement shortens the text, so the loop ends.
std::string decodeEntities(std::string text) {
  for (const auto& [entity, plain] : {std::pair{"&#61;", "="}, std::pair{"&amp;", "&"}}) {
    for (size_t at; (at = text.find(entity)) != std::string::npos;)
      text.replace(at, std::strlen(entity), plain);
  }
  return text;
}

// Reads links the way the client under test does: entities decoded, the download
// parameter found by pattern, the token unescaped, padded and base64-decoded.
std::vector<PageLink> pageLinks(const std::string& html) {
  const std::string text = decodeEntities(html);
  // The minimum of 20 characters skips short values that cannot be real tokens. The raw token used
  // in the catalogue test has 27 characters and is therefore still reported as a link.
  const std::regex tokenRe(R"(download(?:%5D|\])?=([A-Za-z0-9%+/=_-]{20,}))");
  const std::regex urlRe(R"re(s:1:"u";s:\d+:"([^"]+)")re");
  const std::regex fileRe(R"re(s:1:"f";s:\d+:"([^"]+)")re");
  std::vector<PageLink> links;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), tokenRe); it != std::sregex_iterator();
       ++it) {
    // PlusMeans::Plus is essential: read as a blank, a "+" in the token would make base64Decode
    // refuse it.
    PageLink link{(*it)[0], (*it)[1], percentDecode((*it)[1].str(), PlusMeans::Plus), "", ""};
    while (link.PaddedToken.size() % 4 != 0) link.PaddedToken += '=';
    // Kept in a variable because u and f hold iterators into the decoded string, which must
    // outlive the reads below.
    const auto decoded = base64Decode(link.PaddedToken);
    std::smatch u, f;
    if (decoded && std::regex_search(*decoded, u, urlRe) && std::regex_search(*decoded, f, fileRe)) {
      link.Url = u[1];
      link.File = f[1];
    }
    // Undecodable links are kept too, so that tests can notice them instead of silently seeing
    // fewer links.
    links.push_back(std::move(link));
  }
  return links;
}

// The parser throws on anything but JSON, which gtest reports as a failure of the calling test.
nlohmann::json stats(uint16_t port) {
  return nlohmann::json::parse(httpGet(port, "/_stats").Body);
}

// The query is appended as it is, so callers must escape values themselves, as the redirect case
// does with "file%3A%2F%2F". An empty query sets nothing and returns the list of faults.
HttpReply control(uint16_t port, const std::string& query) {
  return httpGet(port, "/_fault?" + query);
}

std::string pathOf(const std::string& url) {
  const size_t slash = url.find('/', url.find("//") + 2);
  return url.substr(slash);
}

// Takes the unescaped token. Escaping turns "+" into "%2B" and "=" into "%3D", so neither can be
// misread in the query.
std::string forcedTarget(const std::string& paddedToken) {
  return "/?eID=csForceDownload&download=" + percentEncode(paddedToken);
}

// The process id keeps test processes running side by side apart. Within one process, each test
// has to pick its own name.
std::string tempFile(const std::string& name) {
  return (std::filesystem::path(::testing::TempDir()) /
          ("fake_vendor_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

// The temporary stream is closed at the end of the statement, so the text is on file before the
// next request makes the site read it. Earlier content is replaced.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// gtest builds a new fixture for each test, so each one gets its own site process. Faults and
// counters start fresh, which is why tests can compare counters with exact numbers.
class FakeVendorSite : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test talks to port 0.
  void SetUp() override { ASSERT_NE(Site.port(), 0) << "fake-vendor did not report its port"; }
  // A clean exit also proves the site survived the test (and, in sanitizer builds, that
  // it found nothing to report).
  void TearDown() override { EXPECT_EQ(Site.stop(), 0); }
  uint16_t port() const { return Site.port(); }
  FakeVendorProcess Site;
};

TEST_F(FakeVendorSite, DefaultPageOffersTheCatalogueInEverySpelling) {
  const HttpReply page = httpGet(port(), kPage);
  ASSERT_EQ(page.Status, 200);
  EXPECT_EQ(page.Headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.Body.find("<html lang=\"de\""), std::string::npos);

  std::map<std::string, std::string> urlOf;
  for (const auto& link : pageLinks(page.Body)) {
    ASSERT_FALSE(link.File.empty()) << "undecodable token " << link.Param;
    // emplace reports false for a name already present, which exposes a file linked twice.
    EXPECT_TRUE(urlOf.emplace(link.File, link.Url).second) << "listed twice: " << link.File;
  }
  std::set<std::string> zips;
  for (const auto& [file, url] : urlOf) {
    EXPECT_EQ(url, "http://" + Site.host() + kFileDir + file);
    if (file.ends_with(".zip")) zips.insert(file);
  }
  std::set<std::string> expected;
  for (const char* pattern :
       {"grandMA3_stick_v%s.zip", "grandMA3_onPC_win_v%s.zip", "grandMA3_v%s_full_package.zip",
        "grandMA3_onPC_mac_v%s.zip", "grandMA3_viz_key_net_duct_v%s.zip"}) {
    // Five patterns times three versions, less the one viz_key archive left out below, make 14
    // expected names. Comparing whole sets catches both a missing and a surplus archive.
    for (const char* version : {"2.2.1.1", "2.1.1.2", "2.0.2.0"}) {
      std::string name = pattern;
      name.replace(name.find("%s"), 2, version);
      if (!(name.starts_with("grandMA3_viz") && std::string(version) == "2.2.1.1")) expected.insert(name);
    }
  }
  EXPECT_EQ(zips, expected);
  EXPECT_GT(urlOf.size(), zips.size()) << "documents sit beside the archives";

  // The spellings a client has to cope with all occur.
  EXPECT_NE(page.Body.find("download%5D="), std::string::npos);
  EXPECT_NE(page.Body.find("download]="), std::string::npos);
  EXPECT_NE(page.Body.find("&#61;"), std::string::npos);
  const auto links = pageLinks(page.Body);
  EXPECT_TRUE(std::any_of(links.begin(), links.end(), [](const PageLink& l) {
    return l.Written.find("%2B") != std::string::npos || l.Written.find("%2F") != std::string::npos;
  }));
  EXPECT_TRUE(std::any_of(links.begin(), links.end(), [](const PageLink& l) {
    // Padded base64 always has a length divisible by four, so an unescaped token of another length
    // must have lost its "=" signs.
    return l.Written.find('%') == std::string::npos && l.Written.size() % 4 != 0;
  })) << "a token with its padding stripped";
}

// Asks under the name localhost and expects that name in each address, so the site must build its
// links from the Host header of the request and not from a fixed address.
TEST_F(FakeVendorSite, TokensCarryTheHostTheClientAddressed) {
  const HttpReply page = httpGet(port(), kPage, "Host: localhost:" + std::to_string(port()) + "\r\n");
  const auto links = pageLinks(page.Body);
  ASSERT_FALSE(links.empty());
  for (const auto& link : links) {
    EXPECT_TRUE(link.Url.starts_with("http://localhost:" + std::to_string(port()) + "/fileadmin/"))
        << link.Url;
  }
}

// Every link works through the file's own address and through the forced-download
// endpoint, in the link's own spelling and in the spelling the client builds, with the
// same bytes each time.
TEST_F(FakeVendorSite, EveryLinkDownloadsTheSameBytesThroughBothAddresses) {
  const auto links = pageLinks(httpGet(port(), kPage).Body);
  ASSERT_FALSE(links.empty());
  for (const auto& link : links) {
    SCOPED_TRACE(link.File);
    const HttpReply direct = httpGet(port(), pathOf(link.Url));
    ASSERT_EQ(direct.Status, 200);
    EXPECT_EQ(direct.contentLength(), direct.Body.size());
    if (link.File.ends_with(".zip")) {
      EXPECT_EQ(direct.Headers.at("content-type"), "application/zip");
      const auto entries = verifyZip(direct.Body);
      // gtest evaluates the streamed part only on failure, so error() is not called on a result
      // that holds a value.
      EXPECT_TRUE(entries.has_value()) << entries.error();
    }

    // Param already contains the parameter name and its "=", in whichever spelling the page used,
    // and is appended without further escaping.
    const HttpReply asWritten = httpGet(port(), "/?eID=csForceDownload&" + link.Param);
    ASSERT_EQ(asWritten.Status, 200);
    EXPECT_EQ(asWritten.Body, direct.Body);
    EXPECT_EQ(asWritten.Headers.at("content-disposition"), "attachment; filename=\"" + link.File + "\"");

    const HttpReply clientWay = httpGet(port(), forcedTarget(link.PaddedToken));
    ASSERT_EQ(clientWay.Status, 200);
    EXPECT_EQ(clientWay.Body, direct.Body);
  }
  const auto counts = stats(port());
  // The loop fetched each link once directly and twice through the endpoint, as written and as the
  // client builds it. That explains 1 and 2 here and twice the number of links in the total.
  EXPECT_EQ(counts["files"][kStick]["direct"], 1);
  EXPECT_EQ(counts["files"][kStick]["forced"], 2);
  EXPECT_EQ(counts["requests"]["forced"], 2 * links.size());
}

// Covers a plain byte count, the M suffix (1M is 1 << 20 = 1048576) and, for the file without its
// own setting, the default of 200K = 204800 bytes.
TEST(FakeVendorArchives, SizesComeFromTheCommandLine) {
  FakeVendorProcess site({"--size", std::string(kStick) + "=102400", "--size",
                          "grandMA3_onPC_win_v2.2.1.1.zip=1M", "--default-size", "200K"});
  ASSERT_NE(site.port(), 0);
  const std::pair<std::string, uint64_t> cases[] = {{kStick, 102400},
                                                    {"grandMA3_onPC_win_v2.2.1.1.zip", 1 << 20},
                                                    {"grandMA3_v2.2.1.1_full_package.zip", 200 * 1024}};
  for (const auto& [name, size] : cases) {
    const HttpReply reply = httpGet(site.port(), kFileDir + name);
    ASSERT_EQ(reply.Status, 200) << name;
    EXPECT_EQ(reply.contentLength(), size) << name;
    EXPECT_EQ(reply.Body.size(), size) << name;
    const auto entries = verifyZip(reply.Body);
    EXPECT_TRUE(entries.has_value()) << name << ": " << entries.error();
    // The archive must hold the version from its file name at whatever size was asked for, so
    // reaching the size may not damage the content.
    EXPECT_EQ(zipEntryText(reply.Body, "grandMA3/version.txt"), "2.2.1.1\n") << name;
  }
  EXPECT_EQ(site.stop(), 0);
}

// A fault on one address of a file; the other address of the same file stays healthy.
struct FaultCase {
  // Added to the control request unescaped, so values in it must already be escaped.
  const char* Query;
  // Either "direct" or "forced". The test uses the other address as the healthy one, so "both"
  // would not work here.
  const char* Where;
  // Receives the reply from the bent address only.
  std::function<void(const HttpReply&)> Check;
};

class FakeVendorFileFaults : public FakeVendorSite, public ::testing::WithParamInterface<FaultCase> {};

// Sets one fault, fetches the file through the bent address and then through the other. The second
// reply must have the full 300 KiB, and the fault counter must stay at 1, so neither loading the
// page nor the healthy download may count as a fault.
TEST_P(FakeVendorFileFaults, BendOnlyTheChosenAddress) {
  const auto& c = GetParam();
  const std::string direct = std::string(kFileDir) + kStick;
  const auto links = pageLinks(httpGet(port(), kPage).Body);
  const auto stick =
      std::find_if(links.begin(), links.end(), [](const PageLink& l) { return l.File == kStick; });
  ASSERT_NE(stick, links.end());
  const std::string forced = forcedTarget(stick->PaddedToken);

  const HttpReply set =
      control(port(), "reset=1&name=" + std::string(kStick) + "&where=" + c.Where + "&" + c.Query);
  ASSERT_EQ(set.Status, 200) << set.Body;

  const bool onDirect = std::string(c.Where) != "forced";
  const HttpReply faulted = httpGet(port(), onDirect ? direct : forced);
  c.Check(faulted);
  const HttpReply healthy = httpGet(port(), onDirect ? forced : direct);
  EXPECT_EQ(healthy.Status, 200);
  EXPECT_EQ(healthy.Body.size(), 300u * 1024);
  EXPECT_EQ(stats(port())["faultsApplied"], 1);
}

// Error replies are HTML pages that repeat the status in their text, so both the header and the
// body are checked.
void expectErrorPage(const HttpReply& r, int status) {
  EXPECT_EQ(r.Status, status);
  EXPECT_EQ(r.Headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(r.Body.find("Fehler " + std::to_string(status)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FakeVendorFileFaults,
    ::testing::Values(
        FaultCase{"kind=status&arg=404", "direct", [](const HttpReply& r) { expectErrorPage(r, 404); }},
        FaultCase{"kind=status&arg=403", "forced", [](const HttpReply& r) { expectErrorPage(r, 403); }},
        FaultCase{"kind=status&arg=500", "direct", [](const HttpReply& r) { expectErrorPage(r, 500); }},
        FaultCase{"kind=status&arg=503", "forced",
                  [](const HttpReply& r) {
                    expectErrorPage(r, 503);
                    EXPECT_EQ(r.Headers.at("retry-after"), "120");
                  }},
        FaultCase{"kind=status&arg=206", "direct",
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.Status, 206);
                    // The range covers the whole file: 300 * 1024 = 307200 bytes, numbered 0 to
                    // 307199.
                    EXPECT_EQ(r.Headers.at("content-range"), "bytes 0-307199/307200");
                    EXPECT_TRUE(verifyZip(r.Body).has_value()) << "the whole, valid file";
                  }},
        FaultCase{"kind=nolength", "direct",
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.Status, 200);
                    // Without a length only the closing connection marks the end of the body, so
                    // PeerClosed has to be true as well.
                    EXPECT_FALSE(r.contentLength().has_value());
                    EXPECT_TRUE(r.PeerClosed);
                    EXPECT_EQ(r.Body.size(), 300u * 1024);
                    EXPECT_TRUE(verifyZip(r.Body).has_value());
                  }},
        FaultCase{"kind=truncate&arg=1000", "forced",
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.Status, 200);
                    // The header still promises 307200 bytes while the body stops at 1000; this
                    // mismatch is the whole point of the fault.
                    EXPECT_EQ(r.contentLength(), 300u * 1024);
                    EXPECT_EQ(r.Body.size(), 1000u);
                    EXPECT_TRUE(r.PeerClosed);
                  }},
        FaultCase{"kind=drop", "direct",
                  [](const HttpReply& r) {
                    // The connection ends before any status line, so there is no status to
                    // compare.
                    EXPECT_FALSE(r.GotHead);
                    EXPECT_TRUE(r.Body.empty());
                    EXPECT_TRUE(r.PeerClosed);
                  }},
        FaultCase{"kind=html200", "forced",
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.Status, 200);
                    EXPECT_EQ(r.Headers.at("content-type"), "text/html; charset=utf-8");
                    EXPECT_TRUE(r.Body.starts_with("<!DOCTYPE html>"));
                  }},
        FaultCase{"kind=small", "direct",
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.Status, 200);
                    // The size used when the fault has no arg; the next case sets 70000 instead.
                    // Both must still be valid archives, so only the size gives them away.
                    EXPECT_EQ(r.Body.size(), 50000u);
                    EXPECT_TRUE(verifyZip(r.Body).has_value());
                  }},
        FaultCase{"kind=small&arg=70000", "forced",
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.Body.size(), 70000u);
                    EXPECT_TRUE(verifyZip(r.Body).has_value());
                  }},
        FaultCase{"kind=redirect&to=file%3A%2F%2F%2Fetc%2Fpasswd", "direct",
                  [](const HttpReply& r) {
                    // 302 is the status without an arg; the next case asks for 301. The target
                    // must arrive unescaped and otherwise unchanged.
                    EXPECT_EQ(r.Status, 302);
                    EXPECT_EQ(r.Headers.at("location"), "file:///etc/passwd");
                  }},
        FaultCase{"kind=redirect&to=ftp://127.0.0.1/x&arg=301", "forced",
                  [](const HttpReply& r) {
                    EXPECT_EQ(r.Status, 301);
                    EXPECT_EQ(r.Headers.at("location"), "ftp://127.0.0.1/x");
                  }}),
    [](const auto& named) {
      // gtest allows only letters, digits and underscores in these names and requires them to be
      // unique, as in "direct_kind_status_arg_404". Because of the cut, a new case must differ
      // from the others within the first 48 characters.
      std::string name = std::string(named.param.Where) + "_";
      for (const char* p = named.param.Query; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name.substr(0, 48);
    });

// Here arg is the number of body bytes delivered before the silence. The head still announces the
// full length, so the client is left waiting for the rest.
TEST_F(FakeVendorSite, StallHoldsTheConnectionUntilTheClientLeaves) {
  ASSERT_EQ(control(port(), "name=" + std::string(kStick) + "&kind=stall&arg=100").Status, 200);
  RawClient client(port());
  client.sendRequest(std::string(kFileDir) + kStick);
  const HttpReply reply = client.readHeadAndSome(100);
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.contentLength(), 300u * 1024);
  EXPECT_EQ(reply.Body.size(), 100u);
  EXPECT_TRUE(client.quietFor(300));
  // Answered while the other connection is still stalled, so a stall may not block the rest of the
  // site.
  EXPECT_EQ(stats(port())["stalls"]["open"], 1);

  client.close();
  int ended = 0;
  // The server notices the closed connection a little later, so the counter is polled, at most 400
  // times 25 ms = 10 s, and the loop stops as soon as it changes.
  for (int i = 0; i < 400 && ended == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ended = stats(port())["stalls"]["ended"].get<int>();
  }
  EXPECT_EQ(ended, 1);
}

TEST_F(FakeVendorSite, SlowDeliversTheWholeFileAtTheGivenRate) {
  ASSERT_EQ(control(port(), "name=" + std::string(kStick) + "&kind=slow&arg=400000").Status, 200);
  // Taken after the control request, so that only the download is timed.
  const auto start = std::chrono::steady_clock::now();
  const HttpReply reply = httpGet(port(), std::string(kFileDir) + kStick);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.Status, 200);
  EXPECT_TRUE(verifyZip(reply.Body).has_value());
  // 307200 bytes at 400000 B/s cannot arrive in under ~0.7 s; a throttle can only be slower.
  EXPECT_GE(elapsed, std::chrono::milliseconds(500));
}

// The name PAGE addresses the download page instead of a file. Each later step sends reset=1 to
// remove the fault before it, and the last one sends only that to show that the page recovers.
TEST_F(FakeVendorSite, PageFaults) {
  ASSERT_EQ(control(port(), "name=PAGE&kind=status&arg=500").Status, 200);
  expectErrorPage(httpGet(port(), kPage), 500);

  ASSERT_EQ(control(port(), "reset=1&name=PAGE&kind=drop").Status, 200);
  const HttpReply dropped = httpGet(port(), kPage);
  EXPECT_FALSE(dropped.GotHead);
  EXPECT_TRUE(dropped.PeerClosed);

  ASSERT_EQ(control(port(), "reset=1&name=PAGE&kind=stall").Status, 200);
  RawClient client(port());
  client.sendRequest(kPage);
  // Asks for no body bytes: the head must arrive even though the page itself does not.
  const HttpReply stalled = client.readHeadAndSome(0);
  EXPECT_EQ(stalled.Status, 200);
  EXPECT_TRUE(client.quietFor(300));
  client.close();

  ASSERT_EQ(control(port(), "reset=1").Status, 200);
  EXPECT_EQ(httpGet(port(), kPage).Status, 200);
}

// With times=2 the fault hits two requests and the third is served normally. The fault set
// afterwards must then be the only one listed, so a used-up fault may not linger in the list.
TEST_F(FakeVendorSite, FaultWithTimesWearsOffAndKindNoneRemoves) {
  const std::string file = std::string(kFileDir) + kStick;
  ASSERT_EQ(control(port(), "name=" + std::string(kStick) + "&kind=status&arg=503&times=2").Status, 200);
  EXPECT_EQ(httpGet(port(), file).Status, 503);
  EXPECT_EQ(httpGet(port(), file).Status, 503);
  EXPECT_EQ(httpGet(port(), file).Status, 200);

  ASSERT_EQ(control(port(), "name=" + std::string(kStick) + "&kind=drop").Status, 200);
  const auto listed = nlohmann::json::parse(control(port(), "").Body);
  ASSERT_EQ(listed["faults"].size(), 1u);
  EXPECT_EQ(listed["faults"][0]["kind"], "drop");
  // The request named no address, and a fault without "where" applies to both.
  EXPECT_EQ(listed["faults"][0]["where"], "both");
  ASSERT_EQ(control(port(), "name=" + std::string(kStick) + "&kind=none").Status, 200);
  EXPECT_EQ(httpGet(port(), file).Status, 200);
}

TEST_F(FakeVendorSite, BadControlRequestsAreRefused) {
  for (const char* query :
       {"name=x.zip&kind=explode", "name=x.zip&kind=status", "name=x.zip&kind=redirect"}) {
    const HttpReply reply = control(port(), query);
    EXPECT_EQ(reply.Status, 400) << query;
    EXPECT_EQ(nlohmann::json::parse(reply.Body)["ok"], false) << query;
  }
}

TEST_F(FakeVendorSite, BrokenTokensAreRefusedAndCounted) {
  // Correct base64 of a well-formed text that has "u" but no "f", so it fails for the missing file
  // name and not in decoding.
  const std::string noFile = percentEncode(base64Encode("a:1:{s:1:\"u\";s:8:\"http://x\";}"));
  // Three different failures: text that is not base64, a missing parameter, and a token without a
  // file name. In the first, no "%" is followed by two hex digits, so percentDecode keeps them all
  // and base64Decode refuses the result.
  for (const std::string& target :
       {std::string("/?eID=csForceDownload&download=%%%%nichtbase64"), std::string("/?eID=csForceDownload"),
        "/?eID=csForceDownload&download=" + noFile}) {
    expectErrorPage(httpGet(port(), target), 404);
  }
  EXPECT_EQ(stats(port())["badTokens"], 3);
  // Another extension id is not the download endpoint at all.
  expectErrorPage(httpGet(port(), "/?eID=somethingElse&download=" + noFile), 404);
  EXPECT_EQ(stats(port())["badTokens"], 3);
}

// Sends four requests through one client. The first three must leave the connection open, and the
// fourth asks for the close.
TEST_F(FakeVendorSite, KeepAliveCarriesSeveralRequestsAndCloseIsHonoured) {
  RawClient client(port());
  for (const std::string& target :
       {std::string(kPage), std::string(kFileDir) + kStick, std::string("/_stats")}) {
    client.sendRequest(target);
    const HttpReply reply = client.readReply();
    EXPECT_EQ(reply.Status, 200) << target;
    EXPECT_EQ(reply.Headers.at("connection"), "keep-alive") << target;
    EXPECT_FALSE(reply.PeerClosed) << target;
  }
  client.sendRequest("/_stats", "Connection: close\r\n");
  const HttpReply last = client.readReply();
  EXPECT_EQ(last.Status, 200);
  EXPECT_TRUE(last.PeerClosed);
  // Read from the reply on this same connection; a call to stats() would not go through client and
  // could change the number. A count of 1 proves that the connection was reused.
  EXPECT_EQ(nlohmann::json::parse(last.Body)["connections"]["opened"], 1);
}

// Among the cases are the page address without its final slash, which is redirected, and a POST to
// the page, which is refused for its method. Each case uses a new connection, so one outcome
// cannot affect the next.
TEST_F(FakeVendorSite, OtherRoutes) {
  const struct {
    const char* Method;
    const char* Target;
    int Status;
  } cases[] = {{"GET", "/", 200},
               {"GET", "/de/nirgendwo/", 404},
               {"GET", "/de/downloads/produkt/grandma3", 301},
               {"POST", kPage, 405}};
  for (const auto& c : cases) {
    RawClient client(port());
    client.sendRequest(c.Target, "Connection: close\r\n", c.Method);
    EXPECT_EQ(client.readReply().Status, c.Status) << c.Method << " " << c.Target;
  }
}

TEST(FakeVendorCatalogue, FileDrivesThePageAndIsReadAgainOnEveryRequest) {
  const std::string path = tempFile("katalog.json");
  // The entries cover the ways a link gets its address: the site's own, one built from "{base}", a
  // relative one kept as written, and a raw token that replaces the whole link value.
  writeFile(path, R"({
    "files": ["grandMA3_stick_v3.0.0.zip",
              {"name": "grandMA3_onPC_win_v3.0.0.zip", "form": "bracket", "size": 150000,
               "url": "{base}/anderswo/grandMA3_onPC_win_v3.0.0.zip"},
              {"name": "grandMA3_v3.0.0_full_package.zip", "url": "relativ/grandMA3_v3.0.0_full_package.zip"},
              {"name": "kaputt.zip", "token": "RoherTokenDerNichtsBedeutet"}],
    "extra": ["liesmich.pdf"],
    "html": "<p id=\"zusatz\">Zusatz</p>"
  })");
  FakeVendorProcess site({"--catalog", path});
  ASSERT_NE(site.port(), 0);

  const HttpReply page = httpGet(site.port(), kPage);
  ASSERT_EQ(page.Status, 200);
  EXPECT_NE(page.Body.find("<p id=\"zusatz\">Zusatz</p>"), std::string::npos);
  std::map<std::string, PageLink> byFile;
  // The raw token decodes to no file name and so lands under the empty key. Four files and one
  // extra document give the five entries expected below.
  for (const auto& link : pageLinks(page.Body)) byFile.emplace(link.File, link);
  ASSERT_EQ(byFile.size(), 5u);
  EXPECT_EQ(byFile.at("").Written, "RoherTokenDerNichtsBedeutet") << "written verbatim, decodes to nothing";
  EXPECT_EQ(byFile.at("grandMA3_stick_v3.0.0.zip").Url,
            "http://" + site.host() + kFileDir + "grandMA3_stick_v3.0.0.zip");
  EXPECT_EQ(byFile.at("grandMA3_onPC_win_v3.0.0.zip").Url,
            "http://" + site.host() + "/anderswo/grandMA3_onPC_win_v3.0.0.zip");
  EXPECT_TRUE(byFile.at("grandMA3_onPC_win_v3.0.0.zip").Param.starts_with("download]="));
  EXPECT_EQ(byFile.at("grandMA3_v3.0.0_full_package.zip").Url, "relativ/grandMA3_v3.0.0_full_package.zip");
  EXPECT_TRUE(byFile.contains("liesmich.pdf"));

  // The link points to another directory, yet the endpoint must still find the configured size of
  // 150000 for this file.
  const HttpReply sized =
      httpGet(site.port(), forcedTarget(byFile.at("grandMA3_onPC_win_v3.0.0.zip").PaddedToken));
  EXPECT_EQ(sized.Body.size(), 150000u);
  EXPECT_TRUE(verifyZip(sized.Body).has_value());

  writeFile(path, R"({"files": ["grandMA3_stick_v3.0.1.zip"]})");
  const auto after = pageLinks(httpGet(site.port(), kPage).Body);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].File, "grandMA3_stick_v3.0.1.zip");

  // A catalogue that no longer parses must give an error and not the last good page.
  writeFile(path, "{ kaputt");
  EXPECT_EQ(httpGet(site.port(), kPage).Status, 500);
  std::filesystem::remove(path);
  EXPECT_EQ(site.stop(), 0);
}

// The file replaces the generated page completely; the "&amp;" shows that nothing in it is decoded
// or rewritten.
TEST(FakeVendorPageFile, IsServedVerbatimAndReadAgainOnEveryRequest) {
  const std::string path = tempFile("seite.html");
  writeFile(path, "<html>erste Fassung &amp; mehr</html>");
  FakeVendorProcess site({"--page-file", path});
  ASSERT_NE(site.port(), 0);
  EXPECT_EQ(httpGet(site.port(), kPage).Body, "<html>erste Fassung &amp; mehr</html>");
  // An empty file is a valid page with status 200, while the missing file further down gives 500.
  // The two must stay distinct.
  writeFile(path, "");
  const HttpReply empty = httpGet(site.port(), kPage);
  EXPECT_EQ(empty.Status, 200);
  EXPECT_TRUE(empty.Body.empty());
  std::filesystem::remove(path);
  EXPECT_EQ(httpGet(site.port(), kPage).Status, 500);
  EXPECT_EQ(site.stop(), 0);
}

// Holds three connections in different states while the site is told to stop: a stalled page, a
// send that cannot proceed, and an idle kept-alive connection. A thread stuck in any of them would
// prevent the clean exit.
TEST(FakeVendorLifecycle, TerminationEndsCleanlyEvenWithBusyConnections) {
  // 2G is far more than the socket buffers take, so the server cannot finish sending to a client
  // that does not read.
  FakeVendorProcess site({"--size", std::string(kStick) + "=2G"});
  ASSERT_NE(site.port(), 0);
  ASSERT_EQ(control(site.port(), "name=PAGE&kind=stall").Status, 200);
  RawClient stalled(site.port());
  stalled.sendRequest(kPage);
  ASSERT_EQ(stalled.readHeadAndSome(0).Status, 200);
  // A client that asked for a big file and reads nothing: the server blocks in send.
  RawClient idle(site.port());
  idle.sendRequest(std::string(kFileDir) + kStick);
  ASSERT_EQ(idle.readHeadAndSome(1000).Status, 200);
  RawClient keptAlive(site.port());
  keptAlive.sendRequest("/_stats");
  ASSERT_EQ(keptAlive.readReply().Status, 200);

  // The three clients are still in scope here, so their sockets are open and the site has to end
  // the connections itself.
  EXPECT_EQ(site.stop(), 0);
}

TEST(FakeVendorLifecycle, CommandLineMistakesEndWithAnError) {
  // The expected codes: 2 for an unknown option or an input file that cannot be read, 1 for an
  // address that cannot be used, and 0 for the help text.
  const struct {
    std::vector<std::string> Args;
    int Status;
  } cases[] = {
      {{"--bogus"}, 2},
      {{"--catalog", "/nonexistent/katalog.json"}, 2},
      {{"--page-file", "/nonexistent/seite.html"}, 2},
      {{"--bind", "keine-adresse"}, 1},
      {{"--help"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::runFakeVendor(c.Args), c.Status) << c.Args[0];
}

}  // namespace
}  // namespace pultwacht::fakevendor
