#include "app/job_runner.h"

#include <exception>

namespace pultwacht {

JobRunner::~JobRunner() {
  std::jthread last;
  {
    MutexLock lock(mu_);
    last = std::move(thread_);
  }
  // jthread's destructor asks the job to stop and joins it.
}

Status JobRunner::start(const std::string& busyMessage, Work work) {
  MutexLock lock(mu_);
  if (busy_) return fail(ErrorKind::Busy, busyMessage);
  // The previous job has cleared busy_ as its very last step; joining it is immediate.
  if (thread_.joinable()) thread_.join();
  busy_ = true;
  thread_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
    const CancelToken token(std::move(stop));
    work(token);
    if (afterEach_ && !token.cancelled()) {
      // The job has published its end; nothing may be thrown out of its thread.
      try {
        afterEach_(token);
      } catch (const std::exception&) {
      }
    }
    {
      MutexLock done(mu_);
      busy_ = false;
    }
    idle_.notifyAll();
  });
  return {};
}

void JobRunner::cancel() {
  MutexLock lock(mu_);
  if (busy_) thread_.request_stop();
}

bool JobRunner::busy() const {
  MutexLock lock(mu_);
  return busy_;
}

void JobRunner::wait() {
  MutexLock lock(mu_);
  while (busy_) idle_.wait(mu_);
}

JobRunner::Work guardJob(JobRunner::Work work, std::function<void(std::string message)> crashed) {
  return [work = std::move(work), crashed = std::move(crashed)](const CancelToken& token) {
    try {
      work(token);
    } catch (const std::exception& e) {
      crashed(std::string("Interner Fehler: ") + e.what());
    }
  };
}

}  // namespace pultwacht
