// The application object: the one thing the page's calls, the command line and the
// background work share.
//
// Holds the environment, the settings store, the last successful check result, the event
// hub, the checks' tasks, the job runner, the page calls' tasks and the faces the features
// fill in at start-up (the hand-off of finished downloads, the desktop entries). Thread
// contract: every member is safe from any thread, except the two setters, which run once
// before the page or any job does. The result is swapped under mu_, held only for that; no
// lock is held while an event is published. Destroying the App stops and joins every
// check, page-call task and the job before anything they use goes away (a settings save
// that is copying into the hand-off's folders is waited for).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop_entries.h"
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
#include "util/mutex.h"

namespace pultwacht {

using CheckFn = std::function<Expected<CheckResult>(const CancelToken&)>;

inline constexpr const char* kNoDesktopEntriesMessage =
    "Verknüpfungen und Autostart können in dieser Programmumgebung nicht geändert werden.";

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
  std::shared_ptr<const CheckResult> result() const;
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

  // The single job the features run: a download list or another feature's job.
  JobRunner& jobs() { return jobs_; }

  // Where page calls do what must not hold up the UI thread (reading drives, saving the
  // settings, reading the settings record); see onTask. Such tasks may start a job.
  TaskGroup& pageTasks() { return pageTasks_; }

  // Where finished downloads are handed over; set once at start-up, before any job.
  // Without one, nothing is handed over.
  void setHandOff(std::shared_ptr<HandOff> handOff) { handOff_ = std::move(handOff); }
  // Called on a job's thread when `file` has arrived: the hand-off with the settings as
  // they are now, its events published here. See HandOff::afterDownload.
  Status handOff(const FinishedDownload& file) const;
  // The hand-off's catch-up with the held check (HandOff::catchUp); nothing before the
  // first check. Called by check() once the check's end is published, and after every job
  // that was not cancelled; a failure goes to warn (unless a hand-off of the job just
  // reported the very same in its list), and the next check or job tries again.
  void catchUpHandOff() const;

  // The desktop entry and the start at login; set once at start-up, before the page loads.
  // Without one (the command line, tests) both read as off and changing them fails with
  // kNoDesktopEntriesMessage.
  void setDesktopEntries(std::shared_ptr<DesktopEntries> entries) { desktopEntries_ = std::move(entries); }
  DesktopEntries& desktopEntries() const;

  bool busy() const { return jobs_.busy(); }

  // Seams for tests: how a check is made and how long the quiet check waits between tries.
  CheckFn checkFn;
  // Where a failure nobody else reports is written (a catch-up's): standard error.
  std::function<void(const std::string& message)> warn;
  std::chrono::milliseconds retryDelay{std::chrono::seconds(30)};
  int autostartAttempts = 6;

 private:
  void storeResult(CheckResult r);

  const Environment& env_;
  Config& cfg_;
  EventHub hub_;
  std::shared_ptr<HandOff> handOff_;
  std::shared_ptr<DesktopEntries> desktopEntries_;
  mutable Mutex mu_;
  std::shared_ptr<const CheckResult> res_ GUARDED_BY(mu_);
  // A hand-off's failure since the last catch-up, already in a job's list of errors.
  mutable std::optional<std::string> handOffReported_ GUARDED_BY(mu_);
  // Last, so they are joined first when the App goes; the page calls' tasks before the
  // job runner, since one of them may start a job.
  TaskGroup checks_;
  JobRunner jobs_;
  TaskGroup pageTasks_;
};

}  // namespace pultwacht
