/*
 * Runs fetchPage and runCheck against three kinds of source: a test file on disk, the curl client
 * talking to a local fake site, and a fake client fed with prepared bodies. The file route leaves
 * out the network and so isolates the reading step. The fake site is told over /_fault how to
 * misbehave, which has to happen before the check starts. The fake client gives control over body
 * size and announced length, needed for the cases right at the page limit.
 */
#include "release/check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/fake_http.h"
#include "testsupport/fake_vendor.h"
#include "testsupport/page_builder.h"

namespace pultwacht {
namespace {

using testkit::FakeHttp;
using testkit::FakeVendor;
using testkit::TempDir;

// Both messages are written out instead of being built from kVendorDomain and kMaxPageBytes, so a
// change to the domain or the limit shows up as a failing test.
const char* const kTooLargeMessage = "Die Download-Seite von malighting.com ist zu groß (über 32 MiB).";
const char* const kReadTimeoutMessage =
    "Die Download-Seite von malighting.com konnte nicht rechtzeitig gelesen werden.";

// One client for all tests, created on first use. PageSource keeps only a pointer to it, so it
// must outlive every check.
HttpClient& curl() {
  static std::unique_ptr<HttpClient> client = newCurlHttpClient();
  return *client;
}

TEST(fetchPage, ReadsTheTestPageInsteadOfTheNetwork) {
  TempDir dir;
  std::string path = dir.file("page.html");
  std::ofstream(path) << testkit::pageWith({"grandMA3_stick_v2.2.1.1.zip"});
  // An unreachable vendor proves the network is not used.
  auto r = runCheck(PageSource{&curl(), VendorSite("http://127.0.0.1:1"), path}, CancelToken());
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Version, "2.2.1.1");
}

TEST(fetchPage, MissingTestPageFailsWithTheFileError) {
  TempDir dir;
  std::string path = dir.file("nope.html");
  // fetchPage rewrites only EFBIG into the page-too-large error; any other readFile error, such as
  // this one, comes back as it is.
  auto r = fetchPage(PageSource{&curl(), VendorSite(), path}, CancelToken());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::NotFound);
  EXPECT_NE(r.error().Message.find(path), std::string::npos);
}

class CheckAgainstVendor : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so a site that did not start is
    // not mistaken for a failed check.
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    vendor.get("/_fault?reset=1");
  }
  FakeVendor vendor;
  PageSource source() const { return PageSource{&curl(), VendorSite(vendor.baseUrl()), ""}; }
};

TEST_F(CheckAgainstVendor, ReadsTheDefaultPage) {
  auto r = runCheck(source(), CancelToken());
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Version, "2.2.1.1");
  EXPECT_TRUE(r->Files.count("software"));
  // parsePage adds a Files entry only if the page links the package at the newest version, but an
  // Archive entry for every package, even an empty one. Hence count() here and at() with empty()
  // on the next line.
  EXPECT_FALSE(r->Files.count("viz_key"));
  EXPECT_FALSE(r->Archive.at("software").empty());
  // Tokens point back at the site itself.
  EXPECT_EQ(r->Files.at("software").URL.rfind(vendor.baseUrl(), 0), 0u) << r->Files.at("software").URL;
}

TEST_F(CheckAgainstVendor, StatusOtherThan200IsReportedWithTheCode) {
  // 206 is a success code in HTTP, but it stands for part of a page; OnHead accepts 200 alone.
  for (int code : {404, 503, 206}) {
    vendor.get("/_fault?name=PAGE&kind=status&arg=" + std::to_string(code));
    auto r = runCheck(source(), CancelToken());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message, "malighting.com antwortet mit Fehler " + std::to_string(code));
  }
}

TEST_F(CheckAgainstVendor, AStalledPageEndsAtTheDeadline) {
  vendor.get("/_fault?name=PAGE&kind=stall&arg=100");
  // fetchPage sets no deadline of its own, so the token's 300 ms end the wait. A deadline that
  // passes during the transfer is reported as Unreachable, not as a cancellation.
  auto r = fetchPage(source(), CancelToken().withTimeout(std::chrono::milliseconds(300)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Network);
  EXPECT_EQ(netFailure(r.error()), NetFailure::Unreachable);
}

TEST_F(CheckAgainstVendor, UnreachableHostIsANetworkError) {
  auto r = runCheck(PageSource{&curl(), VendorSite("http://127.0.0.1:1"), ""}, CancelToken());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Network);
  EXPECT_EQ(netFailure(r.error()), NetFailure::Unreachable);
}

TEST(fetchPage, APageOverTheLimitIsTooLarge) {
  const VendorSite site("http://vendor.test");
  struct Case {
    const char* what;
    size_t bytes;
    int64_t announced;  // -1: no length in the head
    bool fits;
  } cases[] = {
      {"exactly the limit", kMaxPageBytes, static_cast<int64_t>(kMaxPageBytes), true},
      {"one byte more, announced", kMaxPageBytes + 1, static_cast<int64_t>(kMaxPageBytes) + 1, false},
      {"one byte more, not announced", kMaxPageBytes + 1, -1, false},
      {"a small body announcing more", 10, static_cast<int64_t>(kMaxPageBytes) + 1, false},
  };
  for (const Case& c : cases) {
    FakeHttp fake;
    // With pieces of 1 MiB, 32 of them fill the body to exactly the limit, and in the unannounced
    // case the single byte left over is what OnData refuses.
    fake.chunkSize = 1 << 20;
    testkit::FakeRoute route;
    route.Body.assign(c.bytes, 'x');
    // The announced length is set apart from the body so that each guard is tested alone: 10 bytes
    // announcing too much can fail only in OnHead, while -1 passes there and leaves the counting
    // to OnData.
    route.ContentLength = c.announced;
    fake.route(site.pageUrl(), std::move(route));
    auto r = fetchPage(PageSource{&fake, site, ""}, CancelToken());
    if (c.fits) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().Message;
      EXPECT_EQ(r->size(), c.bytes) << c.what;
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(netFailure(r.error()), NetFailure::TooLarge) << c.what;
    EXPECT_EQ(r.error().Message, kTooLargeMessage) << c.what;
  }
}

TEST(fetchPage, ATestPageOverTheLimitIsTooLarge) {
  TempDir dir;
  std::string path = dir.file("page.html");
  std::ofstream(path) << std::string(kMaxPageBytes + 1, 'x');
  auto r = fetchPage(PageSource{&curl(), VendorSite("http://127.0.0.1:1"), path}, CancelToken());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message, kTooLargeMessage);
}

// The deadline is the check's, not only the fetch's: a page that arrived in time but is
// still being read when it passes ends the check. The test page arrives without the
// network, so only the reading can notice the expired token.
TEST(Check, TheDeadlineCoversReadingThePage) {
  TempDir dir;
  std::string path = dir.file("page.html");
  std::ofstream(path) << testkit::pageWith({"grandMA3_stick_v2.2.1.1.zip"});
  PageSource source{&curl(), VendorSite("http://127.0.0.1:1"), path};

  // Zero seconds have passed before reading begins, and the scanner looks at the token before its
  // first slice, so even this tiny page is stopped. It also shows that the 45 seconds runCheck
  // adds do not extend an earlier deadline.
  auto expired = runCheck(source, CancelToken().withTimeout(std::chrono::seconds(0)));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().Message, kReadTimeoutMessage);

  CancelSource stop;
  stop.request_stop();
  // A stop request takes the other branch of the token check and must come out as Cancelled, not
  // as the read timeout.
  auto cancelled = runCheck(source, CancelToken(stop.get_token()));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Kind, ErrorKind::Cancelled);
}

// A site that sends far more than any page, with or without announcing it, is stopped at
// the limit and reported as such (it did answer, so it is not "unreachable").
TEST(CheckAgainstBigPage, IsStoppedAtTheLimit) {
  TempDir dir;
  std::string path = dir.file("huge.html");
  {
    // The inner block closes the stream, so the whole file is written out before the fake site is
    // started with it.
    std::ofstream out(path, std::ios::binary);
    std::string mib(size_t{1} << 20, 'x');
    // 32 + 1 rounds give 33 MiB, one more than the limit.
    for (size_t i = 0; i < (kMaxPageBytes >> 20) + 1; ++i) out << mib;
  }
  FakeVendor vendor({"--page-file", path});
  ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
  // The first round leaves the length announced, so OnHead can refuse the page at once; in the
  // second OnData has to count up to the limit. Both must end in the same error.
  for (std::string fault : {"", "nolength"}) {
    vendor.get("/_fault?reset=1");
    if (!fault.empty()) vendor.get("/_fault?name=PAGE&kind=" + fault);
    auto r = runCheck(PageSource{&curl(), VendorSite(vendor.baseUrl()), ""}, CancelToken());
    ASSERT_FALSE(r) << fault;
    EXPECT_EQ(netFailure(r.error()), NetFailure::TooLarge) << fault << ": " << r.error().Message;
    EXPECT_EQ(r.error().Message, kTooLargeMessage) << fault;
  }
}

}  // namespace
}  // namespace pultwacht
