#include "release/check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/fake_vendor.h"
#include "testsupport/page_builder.h"

namespace pultwacht {
namespace {

using testing::FakeVendor;
using testing::TempDir;

HttpClient& curl() {
  static std::unique_ptr<HttpClient> client = newCurlHttpClient();
  return *client;
}

TEST(FetchPage, ReadsTheTestPageInsteadOfTheNetwork) {
  TempDir dir;
  std::string path = dir.file("page.html");
  std::ofstream(path) << testing::pageWith({"grandMA3_stick_v2.2.1.1.zip"});
  // An unreachable vendor proves the network is not used.
  auto r = Check(PageSource{&curl(), VendorSite("http://127.0.0.1:1"), path}, CancelToken());
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Version, "2.2.1.1");
}

TEST(FetchPage, MissingTestPageFailsWithTheFileError) {
  TempDir dir;
  std::string path = dir.file("nope.html");
  auto r = FetchPage(PageSource{&curl(), VendorSite(), path}, CancelToken());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::NotFound);
  EXPECT_NE(r.error().Message.find(path), std::string::npos);
}

class CheckAgainstVendor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    vendor.get("/_fault?reset=1");
  }
  FakeVendor vendor;
  PageSource source() const { return PageSource{&curl(), VendorSite(vendor.baseUrl()), ""}; }
};

TEST_F(CheckAgainstVendor, ReadsTheDefaultPage) {
  auto r = Check(source(), CancelToken());
  ASSERT_TRUE(r) << r.error().Message;
  EXPECT_EQ(r->Version, "2.2.1.1");
  EXPECT_TRUE(r->Files.count("software"));
  EXPECT_FALSE(r->Files.count("viz_key"));
  EXPECT_FALSE(r->Archive.at("software").empty());
  // Tokens point back at the site itself.
  EXPECT_EQ(r->Files.at("software").URL.rfind(vendor.baseUrl(), 0), 0u) << r->Files.at("software").URL;
}

TEST_F(CheckAgainstVendor, StatusOtherThan200IsReportedWithTheCode) {
  for (int code : {404, 503, 206}) {
    vendor.get("/_fault?name=PAGE&kind=status&arg=" + std::to_string(code));
    auto r = Check(source(), CancelToken());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message, "malighting.com antwortet mit Fehler " + std::to_string(code));
  }
}

TEST_F(CheckAgainstVendor, AStalledPageEndsAtTheDeadline) {
  vendor.get("/_fault?name=PAGE&kind=stall&arg=100");
  auto r = FetchPage(source(), CancelToken().withTimeout(std::chrono::milliseconds(300)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Network);
  EXPECT_EQ(netFailure(r.error()), NetFailure::Unreachable);
}

TEST_F(CheckAgainstVendor, UnreachableHostIsANetworkError) {
  auto r = Check(PageSource{&curl(), VendorSite("http://127.0.0.1:1"), ""}, CancelToken());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Network);
  EXPECT_EQ(netFailure(r.error()), NetFailure::Unreachable);
}

}  // namespace
}  // namespace pultwacht
