#include "app/task_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pultwacht {
namespace {

// The window closes while page calls still work: wait() must see them through, including
// what they start meanwhile, without cancelling them.
TEST(TaskGroup, WaitJoinsEveryTaskAlsoThoseStartedMeanwhileAndStopsNone) {
  TaskGroup tasks;
  std::atomic<int> finished{0};
  std::atomic<bool> stopSeen{false};
  auto slow = [&](const CancelToken& token) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (token.cancelled()) stopSeen = true;
    ++finished;
  };
  tasks.spawn([&](const CancelToken& token) {
    tasks.spawn(slow);  // started while wait() may already be waiting
    slow(token);
  });
  tasks.spawn(slow);
  tasks.wait();
  EXPECT_EQ(finished.load(), 3);
  EXPECT_FALSE(stopSeen.load());
  tasks.wait();  // nothing left: returns at once
}

TEST(TaskGroup, GoingAwayStopsTheTasksAndJoinsThem) {
  std::atomic<bool> stopSeen{false};
  {
    TaskGroup tasks;
    tasks.spawn([&](const CancelToken& token) {
      while (!token.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stopSeen = true;
    });
  }
  EXPECT_TRUE(stopSeen.load());
}

}  // namespace
}  // namespace pultwacht
