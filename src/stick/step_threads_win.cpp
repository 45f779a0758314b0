#include "stick/step_threads_win.h"

#include <system_error>
#include <utility>

namespace pultwacht {
namespace {

// Asks Windows to end the blocking I/O the step's thread waits in, if it still runs one.
void cancelBlockedIo(const UniqueHandle& thread) {
  if (thread) (void)::CancelSynchronousIo(thread.get());
}

}  // namespace

bool StepThreads::runWithin(std::chrono::milliseconds limit, std::function<void()> step) {
  joinEnded();
  auto shared = std::make_shared<State>();
  try {
    std::thread thread([shared, step = std::move(step)] {
      {
        HANDLE self = nullptr;
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &self, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
        MutexLock lock(shared->Mu);
        shared->Self = UniqueHandle(self);
      }
      step();
      MutexLock lock(shared->Mu);
      shared->Done = true;
      shared->Self.reset();
      shared->Ended.notifyAll();
    });
    MutexLock lock(mu_);
    workers_.push_back(Worker{std::move(thread), shared});
  } catch (const std::system_error&) {
    return false;  // no thread to be had: as good as no answer
  }
  const auto until = std::chrono::steady_clock::now() + limit;
  MutexLock lock(shared->Mu);
  while (!shared->Done && shared->Ended.waitUntil(shared->Mu, until)) {
  }
  if (!shared->Done) cancelBlockedIo(shared->Self);
  return shared->Done;
}

void StepThreads::joinEnded() {
  std::vector<Worker> ended;
  {
    MutexLock lock(mu_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      bool done = false;
      {
        MutexLock stateLock(it->Shared->Mu);
        done = it->Shared->Done;
      }
      if (done) {
        ended.push_back(std::move(*it));
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Worker& worker : ended) worker.Thread.join();
}

StepThreads::~StepThreads() {
  std::vector<Worker> workers;
  {
    MutexLock lock(mu_);
    workers.swap(workers_);
  }
  // A step still blocked in I/O is cancelled until it ends; one blocked otherwise (the
  // device manager's eject request) is waited for, as its own limit is the system's.
  for (Worker& worker : workers) {
    State& state = *worker.Shared;
    MutexLock lock(state.Mu);
    while (!state.Done) {
      cancelBlockedIo(state.Self);
      (void)state.Ended.waitUntil(state.Mu,
                                  std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    }
  }
  for (Worker& worker : workers) worker.Thread.join();
}

}  // namespace pultwacht
