#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/event_hub.h"
#include "app/event_json.h"
#include "app/job_runner.h"

namespace pultwacht {
namespace {

TEST(PageEvents, EachEventKeepsThePagesNameAndPayload) {
  View v;
  v.Version = "2.2.1.1";
  v.DownloadDir = "/d";
  const Json view = toJson(v);
  struct Case {
    Event event;
    const char* name;  // nullptr: the page does not take it
    Json payload;
  } cases[] = {
      {CheckEnded{v, ""}, "onCheck", Json{{"view", view}}},
      {CheckEnded{std::nullopt, "kaputt"}, "onCheck", Json{{"error", "kaputt"}}},
      {JobStarted{"software", 1, 2, "grandMA3 Software"}, "onJob",
       Json{{"key", "software"}, {"index", 1}, {"count", 2}, {"name", "grandMA3 Software"}}},
      {JobProgress{"software", 5, -1}, "onProgress", Json{{"key", "software"}, {"done", 5}, {"total", -1}}},
      {JobsEnded{{}, v, std::nullopt}, "onDone", Json{{"errors", nullptr}, {"view", view}}},
      {JobsEnded{{"a: b"}, std::nullopt, std::vector<std::string>{}}, "onDone",
       Json{{"errors", {"a: b"}}, {"view", nullptr}, {"old", nullptr}}},
      {JobsEnded{{}, v, std::vector<std::string>{"x 1"}}, "onDone",
       Json{{"errors", nullptr}, {"view", view}, {"old", {"x 1"}}}},
      {FolderPicked{true, "/a"}, "onFolder", Json{{"ok", true}, {"path", "/a"}}},
      {FolderPicked{false, "/ignored"}, "onFolder", Json{{"ok", false}, {"path", ""}}},
      {RecordNotSaved{"software", "voll"}, nullptr, Json()},
      {HandOffStarted{"software"}, "onStapelo", Json{{"key", "software"}}},
      {StickStep{"software", "extract", "STICK (sdb1)"}, "onStick",
       Json{{"key", "software"}, {"step", "extract"}, {"stick", "STICK (sdb1)"}}},
      {StickProgress{"software", 1, 2}, "onStickProgress", Json{{"key", "software"}, {"done", 1}, {"total", 2}}},
      {StickEnded{{}, v, "fertig"}, "onDone", Json{{"errors", Json::array()}, {"view", view}, {"stick", "fertig"}}},
      {StickEnded{{"Abgebrochen."}, v, std::nullopt}, "onDone", Json{{"errors", {"Abgebrochen."}}, {"view", view}}},
  };
  for (const Case& c : cases) {
    std::optional<PageEvent> pe = toPageEvent(c.event);
    if (!c.name) {
      EXPECT_FALSE(pe) << pe->Name;
      continue;
    }
    ASSERT_TRUE(pe) << c.name;
    EXPECT_EQ(pe->Name, c.name);
    EXPECT_EQ(pe->Payload, c.payload) << pe->Payload.dump();
  }
}

TEST(EventHub, DeliversToEverySubscriberUntilItsSubscriptionGoes) {
  EventHub hub;
  int a = 0, b = 0;
  EventHub::Subscription sa = hub.subscribe([&](const Event&) { ++a; });
  {
    EventHub::Subscription sb = hub.subscribe([&](const Event&) { ++b; });
    hub.publish(FolderPicked{});
  }
  hub.publish(FolderPicked{});
  sa.reset();
  hub.publish(FolderPicked{});
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1);
}

TEST(EventHub, DroppingASubscriptionWaitsForItsCallInProgress) {
  EventHub hub;
  std::atomic<bool> inside{false}, finished{false};
  auto sub = std::make_unique<EventHub::Subscription>(hub.subscribe([&](const Event&) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }));
  std::thread publisher([&] { hub.publish(FolderPicked{}); });
  while (!inside) std::this_thread::yield();
  sub.reset();
  EXPECT_TRUE(finished.load()) << "the subscription went while its callback still ran";
  publisher.join();
}

TEST(JobRunner, OneJobAtATimeWithAFreshTokenEach) {
  JobRunner runner;
  std::atomic<bool> release{false};
  CancelToken seen;
  std::mutex mu;
  ASSERT_TRUE(runner.start("busy", [&](const CancelToken& t) {
    {
      std::lock_guard lock(mu);
      seen = t;
    }
    while (!release && !t.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_TRUE(runner.busy());
  Status second = runner.start("Es läuft bereits ein Vorgang.", [](const CancelToken&) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(second.error().Message, "Es läuft bereits ein Vorgang.");

  runner.cancel();
  runner.wait();
  EXPECT_FALSE(runner.busy());
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(seen.cancelled());
  }
  runner.cancel();  // no job: nothing happens

  std::atomic<bool> freshTokenWasLive{false};
  ASSERT_TRUE(runner.start("busy", [&](const CancelToken& t) { freshTokenWasLive = !t.cancelled(); }));
  runner.wait();
  EXPECT_TRUE(freshTokenWasLive.load()) << "each job gets a fresh token";
}

TEST(JobRunner, BusyUntilTheJobsFunctionHasReturned) {
  JobRunner runner;
  std::atomic<bool> busyInside{false};
  ASSERT_TRUE(runner.start("busy", [&](const CancelToken&) { busyInside = runner.busy(); }));
  runner.wait();
  EXPECT_TRUE(busyInside.load()) << "a request made in reaction to the job's last event still meets the flag";
}

TEST(JobRunner, DestroyingTheRunnerStopsAndJoinsItsJob) {
  std::atomic<bool> returned{false};
  {
    JobRunner runner;
    ASSERT_TRUE(runner.start("busy", [&](const CancelToken& t) {
      while (!t.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      returned = true;
    }));
  }
  EXPECT_TRUE(returned.load());
}

}  // namespace
}  // namespace pultwacht
