#include "util/mutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace pultwacht {
namespace {

using namespace std::chrono_literals;

// A hand-over between two threads: each waits for the other's step. Run under
// ThreadSanitizer (label "threads"), a wait that returned without the lock held again
// would show as a race on the steps, and one that released it twice as a bad unlock.
struct Handover {
  Mutex mu;
  CondVar changed;
  int step GUARDED_BY(mu) = 0;

  void advanceTo(int next) {
    MutexLock lock(mu);
    step = next;
    changed.notifyAll();
  }
  void waitFor(int wanted) {
    MutexLock lock(mu);
    while (step < wanted) changed.wait(mu);
    ++step;  // still held: the write is ours alone
    changed.notifyAll();
  }
};

TEST(CondVar, WaitReturnsWithTheLockHeldAgain) {
  Handover h;
  std::thread other([&] {
    h.waitFor(1);  // 1 -> 2
    h.waitFor(3);  // 3 -> 4
  });
  h.advanceTo(1);
  h.waitFor(2);  // 2 -> 3
  other.join();
  MutexLock lock(h.mu);
  EXPECT_EQ(h.step, 4);
}

TEST(CondVar, WaitUntilSaysWhenTheDeadlinePassed) {
  Mutex mu;
  CondVar never;
  MutexLock lock(mu);
  const auto deadline = CondVar::Clock::now() + 30ms;
  bool woken = true;
  // A wake-up without a notify is allowed; only the deadline ends this loop.
  while (woken) woken = never.waitUntil(mu, deadline);
  EXPECT_GE(CondVar::Clock::now(), deadline);
}

TEST(CondVar, WaitUntilWakesOnANotifyBeforeTheDeadline) {
  Handover h;
  const auto deadline = CondVar::Clock::now() + 20s;
  bool woken = true;
  std::thread other;
  {
    MutexLock lock(h.mu);
    // Started with the lock held, so its notify can only come while this thread waits.
    other = std::thread([&] { h.advanceTo(1); });
    while (h.step < 1 && woken) woken = h.changed.waitUntil(h.mu, deadline);
    EXPECT_EQ(h.step, 1);
  }
  other.join();
  EXPECT_TRUE(woken);
}

}  // namespace
}  // namespace pultwacht
