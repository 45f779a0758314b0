// Test support for the job tests: an App whose environment and download folder live in a
// temporary folder, checked against the fake vendor site, and a log of the page events it
// publishes.
//
// The log is filled from the job's thread and read from the test's thread under its own
// lock.
#pragma once

#include <gtest/gtest.h>

#include "app/app.h"
#include "testsupport/app_fixture.h"
#include "testsupport/fake_vendor.h"
#include "util/json.h"

namespace pultwacht::testkit {

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    t.env.VendorUrl = vendor.baseUrl();
    ASSERT_TRUE(cfg->apply([this](ConfigData& d) { d.DownloadDir = downloads(); }));
  }
  void TearDown() override {
    // Never leave a job running into the next test.
    app.jobs().cancel();
    app.jobs().wait();
  }

  void checkNow() {
    app.check();
    ASSERT_NE(app.result(), nullptr) << "the check against the fake site failed";
    clearEvents();
  }
  void fault(const std::string& file, const std::string& query) {
    std::string reply = vendor.get("/_fault?name=" + file + "&" + query);
    ASSERT_NE(reply.find("\"ok\": true"), std::string::npos) << reply;
  }
  void clearEvents() { log.clear(); }
  // Waits for the event and returns its payload (null after 20 s without it).
  Json waitFor(const std::string& name, const std::string& key = "") { return log.waitFor(name, key); }
  // onDone's payload, once the job has also let go of the runner.
  Json waitDone() {
    Json done = waitFor("onDone");
    app.jobs().wait();
    return done;
  }
  std::vector<PageEvent> recorded() const { return log.all(); }
  std::vector<PageEvent> named(const std::string& name) const { return log.named(name); }
  std::string downloads() const { return t.home() + "/downloads"; }
  std::map<std::string, std::string> downloaded() const { return cfg->snapshot().Downloaded; }

  FakeVendor vendor;
  TestEnvironment t;
  std::unique_ptr<Config> cfg = testConfig(t.env);
  App app{t.env, *cfg};
  PageEventLog log{app};
};

}  // namespace pultwacht::testkit
