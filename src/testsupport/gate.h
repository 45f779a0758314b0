// A gate for tests that need work to hang where real work can hang (a copy, a drive that
// does not answer): pass() counts the caller and blocks until the test opens the gate, or
// until the gate's limit has passed, so a mistake shows as a slow failing test instead of
// one that never ends.
//
// Safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pultwacht::testkit {

class Gate {
 public:
  explicit Gate(std::chrono::milliseconds limit = std::chrono::seconds(10)) : limit_(limit) {}

  void pass() {
    std::unique_lock lock(mu_);
    ++passing_;
    changed_.notify_all();
    changed_.wait_for(lock, limit_, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (up to ten seconds) until `n` callers have reached the gate; whether they did.
  bool waitPassing(int n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return passing_ >= n; });
  }
  int passing() {
    std::lock_guard lock(mu_);
    return passing_;
  }

 private:
  const std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  int passing_ = 0;  // callers that reached the gate, held or let through
  bool open_ = false;
};

}  // namespace pultwacht::testkit
