// The eject's step threads: a result within the limit, nothing after it, and no thread that
// outlives its owner.
#include "stick/step_threads_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pultwacht {
namespace {

using namespace std::chrono_literals;

TEST(StepThreads, AStepThatAnswersGivesItsResult) {
  StepThreads steps;
  EXPECT_EQ(steps.run<int>(10s, [] { return 42; }), 42);
  EXPECT_EQ(steps.run<int>(10s, [] { return 7; }), 7);
}

// A step that overruns gives nothing; it still runs on, and the owner waits for it when it
// goes instead of leaving it behind.
TEST(StepThreads, AStepThatOverranIsJoinedWhenTheOwnerGoes) {
  std::atomic<bool> letGo{false};
  std::atomic<bool> finished{false};
  {
    StepThreads steps;
    EXPECT_EQ(steps.run<int>(20ms,
                             [&] {
                               while (!letGo) std::this_thread::sleep_for(1ms);
                               std::this_thread::sleep_for(50ms);
                               finished = true;
                               return 1;
                             }),
              std::nullopt);
    EXPECT_FALSE(finished);
    letGo = true;
  }
  EXPECT_TRUE(finished) << "the step's thread outlived the object that started it";
}

}  // namespace
}  // namespace pultwacht
