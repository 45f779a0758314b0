// Cancellation tokens for background work.
//
// A job owns a CancelSource; the work it runs polls the matching CancelToken (the HTTP
// transfer between chunks, the extraction between blocks). Both are thread-safe; a token
// may also carry a deadline, after which it reads as expired but not as cancelled.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>

namespace pultwacht {

using CancelSource = std::stop_source;

// What long-running work watches: a stop token plus an optional deadline.
class CancelToken {
 public:
  using Clock = std::chrono::steady_clock;

  CancelToken() = default;
  explicit CancelToken(std::stop_token stop) : stop_(std::move(stop)) {}

  // A token that stops at whichever comes first: the parent's stop or now + timeout.
  CancelToken withTimeout(Clock::duration timeout) const {
    CancelToken t = *this;
    Clock::time_point d = Clock::now() + timeout;
    if (!t.deadline_ || d < *t.deadline_) t.deadline_ = d;
    return t;
  }

  bool cancelled() const { return stop_.stop_requested(); }
  bool expired() const { return deadline_ && Clock::now() >= *deadline_; }
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  const std::stop_token& stopToken() const { return stop_; }

 private:
  std::stop_token stop_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace pultwacht
