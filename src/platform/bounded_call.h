// A blocking call that the system offers no way to bound or cancel, waited for at most a given
// time: it runs on a thread of its own, and the caller gets its result only when it came in
// time. A call that overruns is left to end on its own; its thread is detached and its result
// dropped, which is why the call takes everything it uses by value (nothing of the caller's
// may be touched after the wait). The process ending ends such a thread too.
//
// Used for WinHTTP's PAC lookup (system_proxy_win.cpp): WinHttpGetProxyForUrl fetches the
// script with time limits of its own, not the caller's, and under Wine 8 waits for a server
// that accepts and never answers for many minutes.
//
// callWithin may be called from any thread, at once; each call has a thread of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "util/mutex.h"

namespace pultwacht {

template <typename Result>
class BoundedCallState {
 public:
  void finish(Result result) {
    MutexLock lock(mu_);
    result_ = std::move(result);
    done_.notifyAll();
  }
  // The result, or nothing when it is not there by `deadline`.
  std::optional<Result> waitUntil(CondVar::Clock::time_point deadline) {
    MutexLock lock(mu_);
    while (!result_)
      if (!done_.waitUntil(mu_, deadline) && !result_) return std::nullopt;
    return std::move(result_);
  }

 private:
  Mutex mu_;
  CondVar done_;
  std::optional<Result> result_ GUARDED_BY(mu_);
};

// What `call()` returned, or nothing when it did not return within `limit`.
template <typename Call>
auto callWithin(std::chrono::milliseconds limit, Call call) -> std::optional<decltype(call())> {
  using Result = decltype(call());
  const auto deadline = CondVar::Clock::now() + limit;
  auto state = std::make_shared<BoundedCallState<Result>>();
  std::thread worker([state, call = std::move(call)]() mutable { state->finish(call()); });
  std::optional<Result> result = state->waitUntil(deadline);
  if (result)
    worker.join();
  else
    worker.detach();
  return result;
}

}  // namespace pultwacht
