#include "util/http.h"

#include <gtest/gtest.h>

#include <thread>

#include "testsupport/fake_vendor.h"

namespace pultwacht {
namespace {

using testing::FakeVendor;

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    vendor.get("/_fault?reset=1");
  }
  FakeVendor vendor;
  std::unique_ptr<HttpClient> http = newCurlHttpClient();
  Status httpGet(const std::string& url, const CancelToken& token, const HttpHandlers& h) {
    return http->get(url, token, h);
  }
  Expected<HttpBody> httpGetText(const std::string& url, const CancelToken& token) {
    return pultwacht::httpGetText(*http, url, token, size_t{1} << 20);
  }
  const std::string page = "/de/downloads/produkt/grandma3/";
};

TEST_F(HttpTest, FetchesAPageWithStatusAndLength) {
  HttpHead head;
  size_t bytes = 0;
  HttpHandlers h;
  h.OnHead = [&](const HttpHead& hd) -> Status {
    head = hd;
    return {};
  };
  h.OnData = [&](std::string_view chunk) -> Status {
    bytes += chunk.size();
    return {};
  };
  ASSERT_TRUE(httpGet(vendor.baseUrl() + page, CancelToken(), h));
  EXPECT_EQ(head.Status, 200);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(head.ContentLength, static_cast<int64_t>(bytes));
}

TEST_F(HttpTest, HandlerErrorsAbortAndComeBackUnchanged) {
  HttpHandlers h;
  h.OnHead = [](const HttpHead&) -> Status { return fail(ErrorKind::HttpStatus, "nein", 1); };
  auto s = httpGet(vendor.baseUrl() + page, CancelToken(), h);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message, "nein");

  HttpHandlers d;
  d.OnData = [](std::string_view) -> Status { return fail(ErrorKind::FileSystem, "voll", 28); };
  s = httpGet(vendor.baseUrl() + page, CancelToken(), d);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
}

TEST_F(HttpTest, EmptyBodyStillDeliversTheHead) {
  vendor.get("/_fault?name=PAGE&kind=status&arg=404");
  long status = 0;
  HttpHandlers h;
  h.OnHead = [&](const HttpHead& hd) -> Status {
    status = hd.Status;
    return {};
  };
  ASSERT_TRUE(httpGet(vendor.baseUrl() + page, CancelToken(), h));
  EXPECT_EQ(status, 404);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreFetched) {
  for (std::string target : {"file:///etc/passwd", "ftp://127.0.0.1:1/x"}) {
    auto direct = httpGetText(target, CancelToken());
    ASSERT_FALSE(direct) << target;
    EXPECT_EQ(netFailure(direct.error()), NetFailure::Redirect) << target;

    vendor.get("/_fault?name=PAGE&kind=redirect&to=" + target);
    auto redirected = httpGetText(vendor.baseUrl() + page, CancelToken());
    ASSERT_FALSE(redirected) << target;
    EXPECT_EQ(redirected.error().Kind, ErrorKind::Network);
    EXPECT_EQ(netFailure(redirected.error()), NetFailure::Redirect) << redirected.error().Message;
  }
}

TEST_F(HttpTest, CancellingAbortsAStalledTransferAtOnce) {
  vendor.get("/_fault?name=PAGE&kind=stall&arg=10");
  CancelSource source;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.request_stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = httpGetText(vendor.baseUrl() + page, CancelToken(source.get_token()));
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Cancelled);
  // Well under libcurl's one-second idle progress interval: the cancel woke the transfer.
  EXPECT_LT(took, std::chrono::milliseconds(900));
}

TEST_F(HttpTest, AlreadyCancelledTokenFetchesNothing) {
  CancelSource source;
  source.request_stop();
  auto r = httpGetText(vendor.baseUrl() + page, CancelToken(source.get_token()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace pultwacht
