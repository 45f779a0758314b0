// Test support for the kernel and the feature slices: an Environment rooted in a
// temporary folder, a shell that records instead of launching, a settings store in that
// folder, and a log of the page events an App publishes.
//
// The log is filled from whatever thread publishes and read from the test's thread under
// its own lock; the other pieces belong to one test.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/event_json.h"
#include "testsupport/fake_vendor.h"
#include "util/mutex.h"

namespace pultwacht::testkit {

// Remembers what would have been opened or shown.
class RecordingShell final : public Shell {
 public:
  void openPath(const std::string& target) override;
  void revealFile(const std::string& path) override;
  void showMessage(const std::string& text) override;
  std::vector<std::string> opened() const;
  std::vector<std::string> revealed() const;
  std::vector<std::string> messages() const;

 private:
  mutable Mutex mu_;
  std::vector<std::string> opened_ GUARDED_BY(mu_), revealed_ GUARDED_BY(mu_), messages_ GUARDED_BY(mu_);
};

// HOME, the XDG folders and the runtime folder below one temporary folder; the libcurl
// client unless another is given; a recording shell.
class TestEnvironment {
 public:
  explicit TestEnvironment(std::shared_ptr<HttpClient> http = nullptr);
  Environment env;
  std::shared_ptr<RecordingShell> shell;
  const std::string& home() const { return home_.path(); }

 private:
  TempDir home_;
};

// A settings store in the environment's config folder, its download folder below HOME.
std::unique_ptr<Config> testConfig(const Environment& env);

// The page events an App publishes, in the page's own form.
class PageEventLog {
 public:
  explicit PageEventLog(App& app);
  // Waits for the event (and a matching "key" when given); null after 20 s without it.
  Json waitFor(const std::string& name, const std::string& key = "");
  std::vector<PageEvent> all() const;
  std::vector<PageEvent> named(const std::string& name) const;
  void clear();

 private:
  mutable Mutex mu_;
  CondVar changed_;
  std::vector<PageEvent> events_ GUARDED_BY(mu_);
  EventHub::Subscription sub_;  // last: dropped before the fields it fills
};

}  // namespace pultwacht::testkit
