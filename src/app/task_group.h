// Background tasks that may run side by side (the page's checks, the page calls' slow
// work), on threads the group owns. Finished threads are joined when the next task starts;
// wait() joins them all; the destructor stops every task's token and joins them all, so no
// task outlives the objects it uses. spawn() and wait() are safe from any thread except a
// task's own (a task that waits for its group waits for itself).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "util/cancel.h"
#include "util/mutex.h"

namespace pultwacht {

class TaskGroup {
 public:
  using Task = std::function<void(const CancelToken& token)>;

  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  ~TaskGroup();

  void spawn(Task task);
  // Blocks until every task has returned, also those started meanwhile. Stops none.
  void wait();

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> Finished;
    std::jthread Thread;
  };
  Mutex mu_;
  std::list<Running> running_ GUARDED_BY(mu_);
};

}  // namespace pultwacht
