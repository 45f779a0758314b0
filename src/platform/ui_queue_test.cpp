/*
 * Checks order, counts and wake-ups by calling drain() directly, with wake functions that only
 * count their calls.
 */
#include "platform/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pultwacht {
namespace {

TEST(UiQueue, RunsEveryThreadsFunctionsInQueueOrder) {
  std::atomic<int> wakes{0};
  UiQueue q([&] { ++wakes; });
  std::vector<std::pair<int, int>> ran;  // (thread, sequence); only touched in drain
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) q.post([&ran, t, i] { ran.emplace_back(t, i); });
    });
  // After the joins no poster is left, so the one drain() finds all 4 * 200 = 800 functions.
  for (auto& th : threads) th.join();
  EXPECT_EQ(q.drain(), size_t(kThreads * kEach));
  EXPECT_EQ(wakes.load(), kThreads * kEach);
  // Each thread's functions keep their order.
  std::vector<int> last(kThreads, -1);
  for (auto [t, i] : ran) {
    // last starts at -1, so a thread's first i must be 0; a lost or repeated function breaks the
    // chain.
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

TEST(UiQueue, FunctionsQueuedDuringADrainWaitForTheNext) {
  int wakes = 0;
  UiQueue q([&] { ++wakes; });
  std::vector<std::string> ran;
  q.post([&] {
    ran.push_back("a");
    // Lands in the deque the swap left empty, so "c" is not among the 2 functions the first drain
    // runs.
    q.post([&] { ran.push_back("c"); });
  });
  q.post([&] { ran.push_back("b"); });
  EXPECT_EQ(q.drain(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(wakes, 3);  // the inner post asked for its own wake-up
  EXPECT_EQ(q.drain(), 1u);
  EXPECT_EQ(ran.back(), "c");
  EXPECT_EQ(q.drain(), 0u);
}

}  // namespace
}  // namespace pultwacht
