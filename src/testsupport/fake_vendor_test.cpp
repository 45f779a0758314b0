#include "testsupport/fake_vendor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "util/cancel.h"
#include "util/http.h"

namespace pultwacht::testkit {
namespace {

// The site runs, takes its arguments, answers, and is gone once its object is: on Linux as
// a child process, on Windows through the broker on the Linux side.
TEST(FakeVendor, StartsWithItsArgumentsAndStopsWithItsObject) {
  std::string url;
  {
    FakeVendor vendor({"--size", "probe.zip=2K"});
    PULTWACHT_REQUIRE_FAKE_VENDOR(vendor);
    url = vendor.baseUrl();
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(vendor.port()));
    const std::string stats = vendor.get("/_stats");
    EXPECT_NE(stats.find("\"requests\""), std::string::npos) << stats;
    // The size argument reached the site: the archive has exactly that many bytes.
    EXPECT_EQ(vendor.get("/fileadmin/probe.zip").size(), 2048u);
  }
  // Nothing answers on the port any more.
  auto client = newCurlHttpClient();
  auto answer = httpGetText(*client, url + "/_stats", CancelToken().withTimeout(std::chrono::seconds(10)),
                            size_t{1} << 20);
  EXPECT_FALSE(answer) << "the site still answers at " << url;
}

#ifdef _WIN32
TEST(FakeVendor, WithoutTheBrokerNoSiteRunsAndTheReasonSaysWhy) {
  ScopedEnv noBroker("PULTWACHT_FAKE_VENDOR_BROKER", nullptr);
  FakeVendor vendor;
  EXPECT_FALSE(vendor.running());
  EXPECT_NE(FakeVendor::unavailable().find("broker.py"), std::string::npos) << FakeVendor::unavailable();
}
#endif

}  // namespace
}  // namespace pultwacht::testkit
