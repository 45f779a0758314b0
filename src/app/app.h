// The application object: the one thing the page's calls, the command line and the
// background work share.
//
// Holds the environment, the settings store, the last successful check result, the event
// hub, the checks' tasks, the job runner, the page calls' tasks and the faces the features
// fill in at start-up (the Stapelo hand-off, the desktop entries). Thread contract: every
// member is safe from any thread, except the two setters, which run once before the page
// or any job does. The result is swapped under mu_, held only for that; no lock is held
// while an event is published. Destroying the App stops and joins every check, page-call
// task and the job before anything they use goes away (a settings save that is copying
// into Stapelo's group is waited for).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "app/desktop_entries.h"
#include "app/event_hub.h"
#include "app/events.h"
#include "app/hand_off.h"
#include "app/job_runner.h"
#include "app/settings_record.h"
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

inline constexpr const char* kNoDesktopEntriesMessage =
    "Verknüpfungen und Autostart können in dieser Programmumgebung nicht geändert werden.";
// Switching the hand-off on while no hand-off is wired in; the same words as Stapelo's own.
inline constexpr const char* kNoHandOffMessage = "Stapelo ist nicht eingerichtet.";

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

  // Where page calls do what must not hold up the UI thread (reading drives, saving the
  // settings, reading the settings record); see onTask. Such tasks may start a job.
  TaskGroup& pageTasks() { return pageTasks_; }

  // Where finished stick archives are handed over; set once at start-up, before any job.
  // Without one, nothing is handed over.
  void setHandOff(std::shared_ptr<HandOff> handOff) { handOff_ = std::move(handOff); }
  // "" or the message for the job's list; see HandOff::afterDownload.
  std::string handOff(const std::string& key, const std::string& path,
                      const std::optional<std::string>& version) {
    return handOff_ ? handOff_->afterDownload(key, path, version) : std::string();
  }
  bool handOffAvailable() const { return handOff_ && handOff_->available(); }
  // The settings dialog's switches of the hand-off (see HandOff). Without a hand-off,
  // switching on fails as "not set up" and switching Vielfalto off has nothing to remove.
  Status enableStapelo();
  Status enableVielfalto();
  Status disableVielfalto();

  // The desktop entry and the start at login; set once at start-up, before the page loads.
  // Without one (the command line, tests) both read as off and changing them fails with
  // kNoDesktopEntriesMessage.
  void setDesktopEntries(std::shared_ptr<DesktopEntries> entries) { desktopEntries_ = std::move(entries); }
  DesktopEntries& desktopEntries() const;

  // The settings dialog's record of the present state, read afresh: the settings' snapshot,
  // whether Stapelo is set up (which may wait about a second for Stapelo's own settings
  // file), the desktop entries, then the two hand-off options.
  Settings settings() const;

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
  std::shared_ptr<DesktopEntries> desktopEntries_;
  mutable std::mutex mu_;
  std::shared_ptr<const Result> res_;
  // Last, so they are joined first when the App goes; the page calls' tasks before the
  // job runner, since one of them may start a job.
  TaskGroup checks_;
  JobRunner jobs_;
  TaskGroup pageTasks_;
};

}  // namespace pultwacht
