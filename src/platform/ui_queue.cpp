/*
 * Passes tasks between threads through a mutex-guarded deque; they run unlocked, so a task may
 * itself call post().
 */
#include "platform/ui_queue.h"

#include <utility>

namespace pultwacht {

void UiQueue::post(Task task) {
  {
    MutexLock lock(mu_);
    tasks_.push_back(std::move(task));
  }
  wake_();
}

size_t UiQueue::drain() {
  std::deque<Task> taken;
  {
    MutexLock lock(mu_);
    taken.swap(tasks_);
  }
  for (Task& t : taken) t();
  return taken.size();
}

}  // namespace pultwacht
