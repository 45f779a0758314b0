/*
 * Functions posted from any thread run one at a time on the thread that calls runQueued or
 * runUntil. Both go through runOne, which takes the oldest function off the queue and times it.
 */
#include "testsupport/queue_host.h"

#include <algorithm>

#include "app/bridge.h"

namespace pultwacht::testkit {

void QueueHost::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(fn));
  }
  queued_.notify_all();
}

bool QueueHost::runOne(Clock::duration wait) {
  std::function<void()> fn;
  {
    std::unique_lock lock(mu_);
    if (!queued_.wait_for(lock, wait, [this] { return !queue_.empty(); })) return false;
    // Taken out under the lock but called after its release, so the function can itself call
    // post() without deadlocking on mu_.
    fn = std::move(queue_.front());
    queue_.pop_front();
  }
  const Clock::time_point start = Clock::now();
  fn();
  longest_ = std::max(longest_, Clock::now() - start);
  return true;
}

void QueueHost::runQueued() {
  while (runOne(Clock::duration::zero())) {
  }
}

bool QueueHost::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (!done()) {
    const Clock::time_point now = Clock::now();
    if (now >= end) return false;
    runOne(end - now);
  }
  return true;
}

std::optional<std::string> QueueHost::answerTo(long long id) const {
  // Both settle scripts start alike; the outcome follows the id.
  const std::string head = Bridge::resolveScript(id, "");
  // Keeps the script's start up to and including the id; the comma added in the search stops id 1
  // from matching id 12.
  const std::string prefix = head.substr(0, head.find(", true"));
  for (const std::string& s : scripts_)
    if (s.starts_with(prefix + ", ")) return s;
  return std::nullopt;
}

}  // namespace pultwacht::testkit
