#include "platform/bounded_call.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace pultwacht {
namespace {

TEST(BoundedCall, GivesTheResultOfACallThatEndsInTime) {
  const std::optional<std::string> got =
      callWithin(std::chrono::minutes(5), [] { return std::string("PROXY proxy.example:3128"); });
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "PROXY proxy.example:3128");
}

TEST(BoundedCall, GivesUpOnACallThatOverrunsAndLeavesItToEnd) {
  // The call blocks until the test lets it go, long after the limit; it holds the only
  // references to what it uses, so ending after the caller has gone touches nothing of it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> ended;
  std::future<void> endedSeen = ended.get_future();
  auto ending = std::make_shared<std::promise<void>>(std::move(ended));
  const std::optional<int> got = callWithin(std::chrono::milliseconds(20), [released, ending] {
    released.wait();
    ending->set_value();
    return 7;
  });
  EXPECT_FALSE(got.has_value());
  release.set_value();
  endedSeen.wait();  // the detached call ran to its end without the caller
}

}  // namespace
}  // namespace pultwacht
