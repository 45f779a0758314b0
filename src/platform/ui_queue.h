// The UI queue: functions handed in from any thread run on the UI thread in the order they
// were queued.
//
// post() appends under the mutex and asks for one wake-up; the UI thread's wake-up handler
// calls drain(), which takes the whole queue under the mutex, leaves it empty and runs the
// taken functions outside the lock. Functions queued while a drain runs wait for their own
// wake-up. The wake function is the platform's (an idle source on the GLib main loop); it
// must be callable from any thread.
#pragma once

#include <deque>
#include <functional>

#include "util/mutex.h"

namespace pultwacht {

class UiQueue {
 public:
  using Task = std::function<void()>;
  using WakeFn = std::function<void()>;

  explicit UiQueue(WakeFn wake) : wake_(std::move(wake)) {}

  void post(Task task);
  // UI thread only. Returns how many functions ran.
  size_t drain();

 private:
  WakeFn wake_;
  Mutex mu_;
  std::deque<Task> tasks_ GUARDED_BY(mu_);
};

}  // namespace pultwacht
