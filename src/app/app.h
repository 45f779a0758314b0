// The application object: the one thing the page's calls, the command line and the
// background work share.
//
// Holds the environment, the settings store, the last successful check result, the event
// hub, the checks' tasks and the job runner. Thread contract: every member is safe from
// any thread. The result is swapped under mu_, held only for that; no lock is held while
// an event is published. Destroying the App stops and joins every check and the job
// before anything they use goes away.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "app/event_hub.h"
#include "app/events.h"
#include "app/hand_off.h"
#include "app/job_runner.h"
#include "app/task_group.h"
#include "app/view.h"
#include "platform/environment.h"
#include "release/check.h"
#include "release/page_reader.h"
#include "settings/config.h"
#include "util/cancel.h"
#include "util/error.h"

namespace pultwacht {

using CheckFn = std::function<Expected<Result>(const CancelToken&)>;

class App {
 public:
  App(const Environment& env, Config& config);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Environment& env() const { return env_; }
  Config& config() const { return cfg_; }
  // Where checks read the page.
  PageSource pageSource() const;

  // The last successful check, or nullptr before the first.
  std::shared_ptr<const Result> result() const;
  View view() const;

  [[nodiscard]] EventHub::Subscription subscribe(EventHub::Fn fn) { return hub_.subscribe(std::move(fn)); }
  void publish(const Event& event) const { hub_.publish(event); }

  // One check, published as CheckEnded. Blocks; stops early when the token stops.
  void check(const CancelToken& token = CancelToken());
  // The same on a task of its own; checks are not serialised, each publishes its own end.
  void startCheck();
  // The quiet check at login: up to autostartAttempts tries, retryDelay apart, nothing
  // published. True when the view then has at least one new package.
  bool autostartCheck();

  // The single job: a download list or the stick.
  JobRunner& jobs() { return jobs_; }

  // Where finished stick archives are handed over; set once at start-up, before any job.
  // Without one, nothing is handed over.
  void setHandOff(std::shared_ptr<HandOff> handOff) { handOff_ = std::move(handOff); }
  // "" or the message for the job's list; see HandOff::afterDownload.
  std::string handOff(const std::string& key, const std::string& path, const std::optional<std::string>& version) {
    return handOff_ ? handOff_->afterDownload(key, path, version) : std::string();
  }
  bool handOffAvailable() const { return handOff_ && handOff_->available(); }
  bool busy() const { return jobs_.busy(); }

  // Seams for tests: how a check is made and how long the quiet check waits between tries.
  CheckFn checkFn;
  std::chrono::milliseconds retryDelay{std::chrono::seconds(30)};
  int autostartAttempts = 6;

 private:
  void storeResult(Result r);

  const Environment& env_;
  Config& cfg_;
  EventHub hub_;
  std::shared_ptr<HandOff> handOff_;
  mutable std::mutex mu_;
  std::shared_ptr<const Result> res_;
  // Last, so they are joined first when the App goes.
  TaskGroup checks_;
  JobRunner jobs_;
};

}  // namespace pultwacht
