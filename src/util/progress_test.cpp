#include "util/progress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pultwacht {
namespace {

std::chrono::steady_clock::time_point fakeNow;
std::chrono::steady_clock::time_point readFakeNow() {
  return fakeNow;
}

TEST(ProgressThrottle, ReportsTheFirstAddThenAtMostEvery150ms) {
  using std::chrono::milliseconds;
  fakeNow = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  std::vector<std::pair<int64_t, int64_t>> reports;
  ProgressThrottle w([&](int64_t done, int64_t total) { reports.emplace_back(done, total); }, -1,
                     &readFakeNow);
  w.setTotal(1000);

  // (time since start in ms, bytes added, whether this add reports)
  struct Step {
    int ms;
    size_t bytes;
    bool reports;
  };
  const Step steps[] = {
      {0, 10, true},     // the first add always reports
      {100, 10, false},  // within 150 ms of the last report
      {150, 10, false},  // exactly 150 ms is not "more than"
      {151, 10, true},  {200, 10, false}, {400, 10, true},
  };
  size_t expected = 0;
  int64_t done = 0;
  for (const Step& s : steps) {
    fakeNow = std::chrono::steady_clock::time_point(std::chrono::hours(1)) + milliseconds(s.ms);
    w.add(static_cast<int64_t>(s.bytes));
    done += static_cast<int64_t>(s.bytes);
    if (s.reports) ++expected;
    ASSERT_EQ(reports.size(), expected) << "at " << s.ms << " ms";
    if (s.reports) {
      EXPECT_EQ(reports.back(), std::make_pair(done, int64_t{1000}));
    }
  }
  EXPECT_EQ(w.done(), 60);
}

TEST(ProgressThrottle, ReportsEvenAtTheClocksZeroPointAndCountsWithoutACallback) {
  using Clock = std::chrono::steady_clock;
  // A clock that starts at its zero point: the first add still reports.
  int reports = 0;
  ProgressThrottle zero([&](int64_t, int64_t) { ++reports; }, 5, [] { return Clock::time_point{}; });
  zero.add(1);
  zero.add(1);
  EXPECT_EQ(reports, 1);
  ProgressThrottle silent(nullptr);
  silent.add(7);
  EXPECT_EQ(silent.done(), 7);
  EXPECT_EQ(silent.total(), -1);
}

}  // namespace
}  // namespace pultwacht
