// The threads the Windows eject runs its steps on. Every call to the volume or the device
// manager may block in the system (a stick that stops answering, a driver that holds the
// eject), so each step runs on a thread of its own and the eject waits for it only as long
// as its limit. The threads stay owned here: one that overran has its blocking I/O
// cancelled (CancelSynchronousIo) and is joined once it ends; the destructor cancels and
// joins whatever still runs, so nothing outlives the ejector that started it.
//
// Thread-safe: run() may be called from several threads at once; the destructor must not
// race with run().
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "util/mutex.h"
#include "util/windows_win.h"

namespace pultwacht {

class StepThreads {
 public:
  StepThreads() = default;
  ~StepThreads();
  StepThreads(const StepThreads&) = delete;
  StepThreads& operator=(const StepThreads&) = delete;

  // Runs `step` on a thread of its own and waits at most `limit` for its result; nothing
  // when it overran (or no thread could be had).
  template <class T>
  std::optional<T> run(std::chrono::milliseconds limit, std::function<T()> step) {
    auto result = std::make_shared<std::optional<T>>();
    if (!runWithin(limit, [result, step = std::move(step)] { *result = step(); })) return std::nullopt;
    return std::move(*result);
  }

 private:
  // What a step's thread shares with the one waiting for it.
  struct State {
    Mutex Mu;
    CondVar Ended;
    bool Done GUARDED_BY(Mu) = false;
    UniqueHandle Self GUARDED_BY(Mu);  // the running thread, for CancelSynchronousIo
  };
  struct Worker {
    std::thread Thread;
    std::shared_ptr<State> Shared;
  };

  // True when `step` ended within `limit`; what it wrote is then visible to the caller.
  bool runWithin(std::chrono::milliseconds limit, std::function<void()> step);
  // Joins the threads whose step has ended.
  void joinEnded();

  Mutex mu_;
  std::vector<Worker> workers_ GUARDED_BY(mu_);
};

}  // namespace pultwacht
