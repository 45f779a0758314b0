// The one background job that may run at a time (a download list or another feature's
// job), on a thread the runner owns.
//
// start() refuses a second job while one runs, with the caller's German message. The job
// gets a token that cancel() stops; the destructor cancels and joins, so nothing of a job
// outlives the runner. busy() turns false only after the job's function has returned (a
// request made in reaction to its last event may still meet the busy flag). All members
// are safe from any thread, except that a job must not wait() for itself.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "util/cancel.h"
#include "util/error.h"
#include "util/mutex.h"

namespace pultwacht {

class JobRunner {
 public:
  using Work = std::function<void(const CancelToken& token)>;

  // `afterEach`, when given, runs on the job's thread after every job that was not
  // cancelled, before the runner counts as idle again.
  explicit JobRunner(Work afterEach = {}) : afterEach_(std::move(afterEach)) {}
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;
  ~JobRunner();

  // Starts `work` on the runner's thread unless a job runs (then ErrorKind::Busy with
  // `busyMessage`). Success means only that it started.
  Status start(const std::string& busyMessage, Work work);
  // Asks the running job, if any, to stop.
  void cancel();
  bool busy() const;
  // Blocks until no job runs.
  void wait();

 private:
  const Work afterEach_;
  mutable Mutex mu_;
  CondVar idle_;
  bool busy_ GUARDED_BY(mu_) = false;
  std::jthread thread_ GUARDED_BY(mu_);
};

// `work` with a last guard: should it throw (only allocation failures and the like do),
// `crashed` gets "Interner Fehler: <what>" on the job's thread, so the job still reports
// its end to the page.
JobRunner::Work guardJob(JobRunner::Work work, std::function<void(std::string message)> crashed);

}  // namespace pultwacht
