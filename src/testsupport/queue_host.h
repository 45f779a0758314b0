// A stand-in for the window behind the page bridge, for tests and benchmarks: posted
// functions wait in a queue until the thread that plays the UI thread runs them, evaluated
// scripts are recorded, and the longest time one queued function took is kept.
//
// post() is safe from any thread; everything else belongs to the one thread that plays the
// UI thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/script_host.h"

namespace pultwacht::testkit {

class QueueHost final : public ScriptHost {
 public:
  using Clock = std::chrono::steady_clock;

  void post(std::function<void()> fn) override;
  void evaluate(const std::string& script) override { scripts_.push_back(script); }

  // Runs what is queued now, and what that queues, until the queue is empty.
  void runQueued();
  // Runs queued functions as they come until `done` holds (checked after each) or
  // `timeout` has passed; whether `done` held.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

  const std::vector<std::string>& scripts() const { return scripts_; }
  void clearScripts() { scripts_.clear(); }
  // The script that settled the page's call `id`, once it has been evaluated.
  std::optional<std::string> answerTo(long long id) const;
  // The longest a single queued function has run so far.
  Clock::duration longestRun() const { return longest_; }

 private:
  // Runs one queued function, waiting up to `wait` for one; false when none came.
  bool runOne(Clock::duration wait);

  std::mutex mu_;  // guards queue_
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> scripts_;
  Clock::duration longest_{};
};

}  // namespace pultwacht::testkit
