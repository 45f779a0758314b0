// A mutex, its scoped lock and a condition variable that clang's thread-safety analysis
// understands (util/thread_annotations.h): members written GUARDED_BY(mu_) are checked
// against the MutexLocks in scope at compile time.
//
//   Mutex mu_;
//   bool busy_ GUARDED_BY(mu_) = false;
//   CondVar idle_;
//   ...
//   MutexLock lock(mu_);
//   while (busy_) idle_.wait(mu_);
//
// Thin wrappers around std::mutex and std::condition_variable, with their thread contract:
// Mutex is not recursive, and is unlocked by the thread that locked it. CondVar::wait may
// wake without a notify, so the caller waits in a loop on its own condition (a predicate
// lambda would read guarded members where the analysis cannot see the lock).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace pultwacht {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
};

// Holds a Mutex from construction to the end of the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

class CondVar {
 public:
  using Clock = std::chrono::steady_clock;

  // Releases `mu` while it sleeps and holds it again when it returns.
  void wait(Mutex& mu) REQUIRES(mu) {
    std::unique_lock<std::mutex> held(mu.mu_, std::adopt_lock);
    cv_.wait(held);
    (void)held.release();  // the caller's MutexLock still owns it
  }
  // As wait(), until `deadline` at the latest; false when it passed.
  bool waitUntil(Mutex& mu, Clock::time_point deadline) REQUIRES(mu) {
    std::unique_lock<std::mutex> held(mu.mu_, std::adopt_lock);
    const bool woken = cv_.wait_until(held, deadline) == std::cv_status::no_timeout;
    (void)held.release();
    return woken;
  }
  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace pultwacht
