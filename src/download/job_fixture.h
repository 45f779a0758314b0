// Test support for the job tests: an App with its download folder in a temporary folder,
// checked against the fake vendor site, and a recorder of the events it emits.
//
// The recorder is filled from the job's thread and read from the test's thread under its
// own lock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "testsupport/fake_vendor.h"
#include "util/json.h"

namespace pultwacht::testing {

struct Event {
  std::string Name;
  Json Payload;
};

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vendor.running()) << "fake vendor site did not start";
    setenv("PULTWACHT_VENDOR_URL", vendor.baseUrl().c_str(), 1);
    cfg->DownloadDir = dir.path() + "/downloads";
    app.setEmitter([this](const std::string& name, const Json& payload) {
      std::lock_guard lock(mu);
      events.push_back(Event{name, payload});
      changed.notify_all();
    });
  }
  void TearDown() override {
    // Never leave a job running into the next test.
    app.cancelJob();
    waitIdle();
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
  void clearEvents() {
    std::lock_guard lock(mu);
    events.clear();
  }
  // Waits for the event and returns its payload (null after 20 s without it).
  Json waitFor(const std::string& name, const std::string& key = "") {
    std::unique_lock lock(mu);
    Json found;
    changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const Event& e : events)
        if (e.Name == name && (key.empty() || e.Payload.value("key", "") == key)) {
          found = e.Payload;
          return true;
        }
      return false;
    });
    return found;
  }
  // onDone's payload, once the job has also let go of the busy flag.
  Json waitDone() {
    Json done = waitFor("onDone");
    waitIdle();
    return done;
  }
  void waitIdle() {
    for (int i = 0; i < 10000 && app.busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::vector<Event> recorded() {
    std::lock_guard lock(mu);
    return events;
  }
  std::vector<Event> named(const std::string& name) {
    std::vector<Event> out;
    for (Event& e : recorded())
      if (e.Name == name) out.push_back(e);
    return out;
  }
  std::string downloads() const { return dir.path() + "/downloads"; }

  FakeVendor vendor;
  ScopedEnv vendorUrl{"PULTWACHT_VENDOR_URL", nullptr};
  ScopedEnv noTestPage{"PULTWACHT_TESTPAGE", ""};
  TempDir dir;
  std::unique_ptr<Config> cfg = defaultConfig();
  App app{*cfg};
  std::mutex mu;
  std::condition_variable changed;
  std::vector<Event> events;
};

}  // namespace pultwacht::testing
