/*
 * Checks the stick job's events at both of their outlets. The first test wraps each event in a
 * FeatureEvent and compares the name and JSON that toPageEvent gives for it. The second publishes
 * a whole job through an App while followJob prints to a temporary file, then compares the printed
 * text and the returned outcome.
 */
#include "stick/stick_events.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/event_json.h"
#include "app/job_terminal.h"
#include "testsupport/app_fixture.h"

namespace pultwacht {
namespace {

TEST(StickEvents, ReachThePageThroughTheKernelInThePagesForm) {
  View v;
  v.Version = "2.2.1.1";
  const Json view = toJson(v);
  // The StickProgress without a fourth value relies on the default step "extract". For StickEnded,
  // a missing completion leaves the "stick" key out altogether, while a missing view is still sent
  // as null.
  struct Case {
    Event event;
    const char* name;
    Json payload;
  } cases[] = {
      {FeatureEvent::of(StickStep{"software", "extract", "STICK (sdb1)"}), "onStick",
       Json{{"key", "software"}, {"step", "extract"}, {"stick", "STICK (sdb1)"}}},
      {FeatureEvent::of(StickProgress{"software", 1, 2}), "onStickProgress",
       Json{{"key", "software"}, {"done", 1}, {"total", 2}, {"step", "extract"}}},
      {FeatureEvent::of(StickStep{"software", "check", "STICK (sdb1)"}), "onStick",
       Json{{"key", "software"}, {"step", "check"}, {"stick", "STICK (sdb1)"}}},
      {FeatureEvent::of(StickProgress{"software", 0, 2, "check"}), "onStickProgress",
       Json{{"key", "software"}, {"done", 0}, {"total", 2}, {"step", "check"}}},
      {FeatureEvent::of(StickEnded{{}, v, "fertig"}), "onDone",
       Json{{"errors", Json::array()}, {"view", view}, {"stick", "fertig"}}},
      {FeatureEvent::of(StickEnded{{"Abgebrochen."}, v, std::nullopt}), "onDone",
       Json{{"errors", {"Abgebrochen."}}, {"view", view}}},
      {FeatureEvent::of(StickEnded{{"Interner Fehler: x"}, std::nullopt, std::nullopt}), "onDone",
       Json{{"errors", {"Interner Fehler: x"}}, {"view", nullptr}}},
  };
  for (const Case& c : cases) {
    std::optional<PageEvent> pe = toPageEvent(c.event);
    // Ends the test on an empty result, since the lines below dereference it.
    ASSERT_TRUE(pe) << c.name;
    EXPECT_EQ(pe->Name, c.name);
    EXPECT_EQ(pe->Payload, c.payload) << toJsonText(pe->Payload);
  }
}

TEST(StickEvents, PrintOnTheTerminalAsTheStickCommandShowsThem) {
  testkit::TestEnvironment t;
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  App app(t.env, *cfg);
  constexpr int64_t kMiB = 1024 * 1024;
  for (ProgressStyle style : {ProgressStyle::Lines, ProgressStyle::Bar}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The callback publishes the whole job itself before it returns success, so the order of the
    // printed lines is fixed.
    JobOutcome outcome = followJob(
        app,
        [&app]() -> Status {
          app.publish(JobStarted{"software", 1, 1, "grandMA3 Software"});
          app.publish(FeatureEvent::of(StickStep{"software", "extract", "STICK (sdb1)"}));
          app.publish(FeatureEvent::of(StickProgress{"software", kMiB, 2 * kMiB}));
          app.publish(FeatureEvent::of(StickStep{"software", "flush", "STICK (sdb1)"}));
          app.publish(FeatureEvent::of(StickStep{"software", "check", "STICK (sdb1)"}));
          app.publish(FeatureEvent::of(StickProgress{"software", kMiB, 2 * kMiB, "check"}));
          // An error and a completion message together: a job can succeed and still have something
          // to report. Neither text is expected in the printed output; both come back in the
          // outcome.
          app.publish(FeatureEvent::of(StickEnded{{"Stapelo: voll"}, std::nullopt, "entpackt"}));
          return {};
        },
        out, style);
    // The stream was just written to, so it must be repositioned before it is read.
    std::rewind(out);
    std::string printed;
    for (int c; (c = std::fgetc(out)) != EOF;) printed += static_cast<char>(c);
    std::fclose(out);

    // In Bar style the line is redrawn in place: "\r" returns to its start and "\x1b[K" erases
    // what is left of a longer one. The line break is expected before the next step's line and
    // after the last bar. Both progress events report 1 of 2 MiB, so one string serves for both.
    const std::string bar = style == ProgressStyle::Bar
                                ? "\r" + renderProgress(kMiB, 2 * kMiB, style) + "\x1b[K\n"
                                : renderProgress(kMiB, 2 * kMiB, style) + "\n";
    EXPECT_EQ(printed, "[1/1] grandMA3 Software\nEntpacke auf STICK (sdb1) …\n" + bar +
                           "Schreibe die Daten auf STICK (sdb1) …\nPrüfe die Daten auf STICK (sdb1) …\n" +
                           bar);
    EXPECT_EQ(outcome.Errors, (std::vector<std::string>{"Stapelo: voll"}));
    EXPECT_EQ(outcome.Completion, "entpackt");
  }
  // The expectation above is built with renderProgress itself, so the literal wording is pinned
  // here: 1 of 2 MiB is 50 %.
  EXPECT_EQ(renderProgress(kMiB, 2 * kMiB, ProgressStyle::Lines), "  1,0 MiB von 2,0 MiB (50 %)");
}

}  // namespace
}  // namespace pultwacht
