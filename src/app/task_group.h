// Background tasks that may run side by side (the page's checks), on threads the group
// owns. Finished threads are joined when the next task starts; the destructor stops every
// task's token and joins them all, so no task outlives the objects it uses.
// spawn() is safe from any thread.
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

 private:
  struct Running {
    std::shared_ptr<std::atomic<bool>> Finished;
    std::jthread Thread;
  };
  Mutex mu_;
  std::list<Running> running_ GUARDED_BY(mu_);
};

}  // namespace pultwacht
