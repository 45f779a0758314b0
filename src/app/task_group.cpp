#include "app/task_group.h"

namespace pultwacht {

TaskGroup::~TaskGroup() {
  std::list<Running> all;
  {
    MutexLock lock(mu_);
    all = std::move(running_);
  }
  for (Running& r : all) r.Thread.request_stop();
  // The jthreads join as the list goes.
}

void TaskGroup::wait() {
  for (;;) {
    std::list<Running> all;
    {
      MutexLock lock(mu_);
      if (running_.empty()) return;
      all = std::move(running_);
      running_.clear();
    }
    // Joined outside the lock, so running tasks may still spawn; joined by hand, since a
    // jthread that goes asks its task to stop first.
    for (Running& r : all) r.Thread.join();
  }
}

void TaskGroup::spawn(Task task) {
  std::list<Running> finished;
  {
    MutexLock lock(mu_);
    for (auto it = running_.begin(); it != running_.end();) {
      auto next = std::next(it);
      if (it->Finished->load()) finished.splice(finished.end(), running_, it);
      it = next;
    }
    auto flag = std::make_shared<std::atomic<bool>>(false);
    running_.push_back(Running{flag, std::jthread([task = std::move(task), flag](std::stop_token stop) {
                                 task(CancelToken(std::move(stop)));
                                 flag->store(true);
                               })});
  }
  // Joined outside the lock; they have returned or are about to.
}

}  // namespace pultwacht
