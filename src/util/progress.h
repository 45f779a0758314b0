// Progress of a long transfer (a download, an unpacking): bytes so far and in all, and the
// one throttle that keeps a fast transfer from flooding the page with reports.
//
// A ProgressThrottle belongs to one transfer and one thread; the callback runs on that
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace pultwacht {

// Bytes so far and bytes in all (-1 when unknown).
using ProgressFn = std::function<void(int64_t done, int64_t total)>;

// Reports are at most this often, plus the first and the transfer's own final one.
inline constexpr std::chrono::nanoseconds kProgressInterval = std::chrono::milliseconds(150);

// Counts bytes and passes the count on at the first add, then only when more than
// kProgressInterval has passed since the last report.
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // `fn` may be empty (then only counting); `now` is where the time comes from (tests put
  // a fake clock here).
  explicit ProgressThrottle(ProgressFn fn, int64_t total = -1, Clock::time_point (*now)() = &Clock::now)
      : fn_(std::move(fn)), total_(total), now_(now) {}

  // The total once it is known (a response's announced length).
  void setTotal(int64_t total) { total_ = total; }
  void add(int64_t bytes);

  int64_t done() const { return done_; }
  int64_t total() const { return total_; }

 private:
  ProgressFn fn_;
  int64_t done_ = 0;
  int64_t total_;
  Clock::time_point (*now_)();
  bool reported_ = false;
  Clock::time_point last_{};
};

}  // namespace pultwacht
