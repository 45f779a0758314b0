// The application object: the one thing the page's calls and the background jobs share.
//
// Holds the settings store, the last successful check result, the busy flag and cancel
// function of the single job that may run, and the event emitter. Thread contract: mu
// guards res, busy and cancel and is held only for a few field accesses (never during I/O,
// never while emitting, never while taking the Config mutex). emitFn is installed once,
// before any call or task can read it, and never changed afterwards.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/view.h"
#include "release/page_reader.h"
#include "settings/config.h"
#include "util/cancel.h"
#include "util/error.h"
#include "util/json.h"

namespace pultwacht {

using EmitFn = std::function<void(const std::string& event, const Json& payload)>;
using CheckFn = std::function<Expected<Result>(const CancelToken&)>;

class App {
 public:
  explicit App(Config& config);

  Config& cfg;

  // The last successful check, or nullptr before the first.
  std::shared_ptr<const Result> result() const;
  View view() const;
  // Drops the event when no emitter is installed. Any thread.
  void emit(const std::string& event, const Json& payload) const;

  // One check, reported as "onCheck". Blocks; callers run it on a background task.
  void check();
  // The quiet check at login: up to six attempts, RetryDelay apart, nothing emitted.
  // True when the view then has at least one new package.
  bool autostartCheck();

  // The German message the user sees for an error.
  static std::string friendlyErr(const Error& error);

  // Job bookkeeping for the download and stick jobs: fails with `busyMessage` while a job
  // runs, else marks the App busy and returns the new job's token.
  Expected<CancelToken> beginJob(const std::string& busyMessage);
  // Clears busy and cancel, then releases the job's token.
  void endJob();
  // Cancels the running job, if any.
  void cancelJob();
  bool busy() const;

  void setEmitter(EmitFn fn) { emitFn = std::move(fn); }

  // Seams for tests: how a check is made and how long the quiet check waits between tries.
  CheckFn checkFn;
  std::chrono::milliseconds retryDelay{std::chrono::seconds(30)};
  int autostartAttempts = 6;

 private:
  mutable std::mutex mu;
  std::shared_ptr<const Result> res;
  bool busy_ = false;
  std::optional<CancelSource> cancel;
  EmitFn emitFn;

  void storeResult(Result r);
};

}  // namespace pultwacht
