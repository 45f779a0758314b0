/*
 * Drives events along their whole path: a value is wrapped or put into the Event variant,
 * published, then turned into the page's name and JSON or into terminal output. Two small feature
 * types defined here stand for the two extremes, one with every optional part and one with none.
 * The later tests turn to threads: how the hub ends a subscription, and how the runner starts,
 * cancels, guards and joins a job. Atomics, a mutex or a wait() call order what the job's thread
 * and the test's thread share.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "app/app.h"
#include "app/event_hub.h"
#include "app/event_json.h"
#include "app/job_runner.h"
#include "app/job_terminal.h"
#include "testsupport/app_fixture.h"

namespace pultwacht {
namespace {

// Events of features the kernel has never heard of: one with a page form and lines on the
// terminal, one the page does not take and that prints nothing.
struct Chime {
  std::string Tune;
  int64_t Done = 0;
  int64_t Total = 0;
  bool Last = false;
};
// Held<Chime>::toPage finds this by argument-dependent lookup, so it has to stay in the same
// namespace as Chime. Total and Last are left out of the payload on purpose of the test: the
// page's form need not mirror the struct.
std::optional<PageEvent> pageEventOf(const Chime& c) {
  return PageEvent{"onChime", Json{{"tune", c.Tune}, {"done", c.Done}}};
}
// Last is tested first because a closing event may have Total 0 and would otherwise print as a
// plain line. A Chime with only a tune has Total 0 and Last false, so it takes the final branch.
void printOnTerminal(const Chime& c, JobPrinter& printer) {
  if (c.Last)
    printer.ended({"Glocke: " + c.Tune}, "verklungen");
  else if (c.Total > 0)
    printer.progress(c.Done, c.Total);
  else
    printer.line("Es läutet " + c.Tune);
}

// Without a printOnTerminal overload the requires check in Held::print is false, so the event
// compiles and prints nothing.
struct Hush {};
std::optional<PageEvent> pageEventOf(const Hush&) {
  return std::nullopt;
}

TEST(FeatureEvents, ReachThePageInTheirOwnFormAndStayTyped) {
  const Event chime = FeatureEvent::of(Chime{"a", 3, 0, false});
  std::optional<PageEvent> pe = toPageEvent(chime);
  ASSERT_TRUE(pe);
  EXPECT_EQ(pe->Name, "onChime");
  // Compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(toJsonText(pe->Payload), R"({"tune":"a","done":3})");
  EXPECT_FALSE(toPageEvent(FeatureEvent::of(Hush{})));

  // A subscriber that knows the type gets the value back; any other type reads as absent.
  ASSERT_NE(featureEvent<Chime>(chime), nullptr);
  EXPECT_EQ(featureEvent<Chime>(chime)->Tune, "a");
  EXPECT_EQ(featureEvent<Hush>(chime), nullptr);
  // A kernel event is another alternative of the variant, so get_if yields null before any cast to
  // the wrapped type is tried.
  EXPECT_EQ(featureEvent<Chime>(Event{FolderPicked{}}), nullptr);
}

TEST(FeatureEvents, PrintThemselvesWhileTheTerminalFollowsAJob) {
  testkit::TestEnvironment t;
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  App app(t.env, *cfg);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // The "job" publishes on the caller's thread and is over when start returns.
  JobOutcome outcome = followJob(
      app,
      [&app]() -> Status {
        app.publish(FeatureEvent::of(Chime{"b"}));
        app.publish(FeatureEvent::of(Hush{}));
        app.publish(FeatureEvent::of(Chime{"b", 1024 * 1024, 2 * 1024 * 1024}));
        app.publish(FeatureEvent::of(Chime{"b", 0, 0, true}));
        return {};
      },
      out, ProgressStyle::Bar);
  // The stream was just written to; it must be repositioned before it can be read from the start.
  std::rewind(out);
  std::string printed;
  // The variable is an int so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(out)) != EOF;) printed += static_cast<char>(c);
  std::fclose(out);

  // The first event gives the line, Hush gives nothing, and the third gives the bar at 1 of 2 MiB.
  // The escape sequence clears the rest of the bar's row, and the last newline closes the bar. The
  // closing texts are not printed here; they come back in the outcome.
  EXPECT_EQ(printed, "Es läutet b\n\r" + renderProgress(1024 * 1024, 2 * 1024 * 1024, ProgressStyle::Bar) +
                         "\x1b[K\n");
  EXPECT_EQ(outcome.End, JobEnd::Finished);
  EXPECT_EQ(outcome.Errors, (std::vector<std::string>{"Glocke: b"}));
  EXPECT_EQ(outcome.Completion, "verklungen");
}

// Pins the edge cases of the page's form: an empty error list becomes null, "old" is missing when
// Old is unset but null when it is set and empty, an unknown total stays -1, and a path is blanked
// when Ok is false.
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
  };
  for (const Case& c : cases) {
    std::optional<PageEvent> pe = toPageEvent(c.event);
    if (!c.name) {
      // The name is streamed only when the expectation fails, which is exactly when pe holds a
      // value.
      EXPECT_FALSE(pe) << pe->Name;
      continue;
    }
    ASSERT_TRUE(pe) << c.name;
    EXPECT_EQ(pe->Name, c.name);
    EXPECT_EQ(pe->Payload, c.payload) << pe->Payload.dump();
  }
}

// The first publish reaches both callbacks, the second only a because sb has left its scope, and
// the third none, giving 2 and 1.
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
  // Held by pointer so the test can destroy the subscription at a chosen moment, while the other
  // thread is inside the callback.
  auto sub = std::make_unique<EventHub::Subscription>(hub.subscribe([&](const Event&) {
    inside = true;
    // Keeps the callback running long enough that a reset which did not wait would find finished
    // still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  }));
  std::thread publisher([&] { hub.publish(FolderPicked{}); });
  while (!inside) std::this_thread::yield();
  sub.reset();
  EXPECT_TRUE(finished.load()) << "the subscription went while its callback still ran";
  // A std::thread destroyed while joinable ends the process, so the check above is an EXPECT,
  // which lets the test reach this join.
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
      // The copy outlives the callback and still reports the later cancel, so copies of a token
      // share one state.
      seen = t;
    }
    while (!release && !t.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_TRUE(runner.busy());
  // The text passed to start is the message of the Busy error if a job is already running.
  Status second = runner.start("Es läuft bereits ein Vorgang.", [](const CancelToken&) {});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Kind, ErrorKind::Busy);
  EXPECT_EQ(second.error().Message, "Es läuft bereits ein Vorgang.");

  // The job loops until it is cancelled, so wait() without this call would not return.
  runner.cancel();
  runner.wait();
  EXPECT_FALSE(runner.busy());
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(seen.cancelled());
  }
  runner.cancel();  // no job: nothing happens

  // Neither the cancel of the first job nor the one made while idle may carry over to the next
  // token.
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

// crashed and after are plain variables, so they are read only once wait() has returned. The
// second guard would add "!" to its message, so an unwanted call would show in crashed.
TEST(JobRunner, AGuardedJobThatThrowsStillReportsItsEnd) {
  JobRunner runner;
  std::string crashed;
  bool after = false;
  ASSERT_TRUE(runner.start("busy", guardJob([](const CancelToken&) { throw std::bad_alloc(); },
                                            [&](std::string message) { crashed = std::move(message); })));
  runner.wait();
  EXPECT_EQ(crashed, "Interner Fehler: std::bad_alloc");
  // A job that returns normally never hears of the guard.
  ASSERT_TRUE(
      runner.start("busy", guardJob([&](const CancelToken&) { after = true; },
                                    [&](std::string message) { crashed = std::move(message) + "!"; })));
  runner.wait();
  EXPECT_TRUE(after);
  EXPECT_EQ(crashed, "Interner Fehler: std::bad_alloc");
  EXPECT_FALSE(runner.busy());
}

// The loop leaves only on cancellation, so a destructor that did not cancel would hang, and one
// that did not join could leave returned false. The flag is declared outside the block because the
// job writes to it during destruction.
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
