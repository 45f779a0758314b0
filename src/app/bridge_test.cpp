#include "app/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <future>
#include <thread>

#include "testsupport/gate.h"

namespace pultwacht {
namespace {

// A window stand-in: posted functions wait until run(), evaluated scripts are recorded.
struct FakeHost : ScriptHost {
  std::mutex mu;
  std::deque<std::function<void()>> posted;
  std::vector<std::string> scripts;
  void post(std::function<void()> fn) override {
    std::lock_guard lock(mu);
    posted.push_back(std::move(fn));
  }
  void evaluate(const std::string& s) override { scripts.push_back(s); }
  void run() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard lock(mu);
      taken.swap(posted);
    }
    for (auto& f : taken) f();
  }
};

Binding value(Json v) {
  return Binding{0, [v](const Json&) -> Expected<Json> { return v; }};
}

TEST(Bridge, CallsAreAnsweredAsTheContractSays) {
  FakeHost host;
  Bridge bridge(host);
  bridge.bind("goNull", value(Json()));
  bridge.bind("goView", value(Json{{"version", "2.2.1.1"}}));
  bridge.bind("goFail", Binding{0, [](const Json&) -> Expected<Json> {
                                  return fail(ErrorKind::Busy, "Es läuft bereits ein Download.");
                                }});
  bridge.bind("goEcho", Binding{1, [](const Json& p) -> Expected<Json> {
                                  auto s = argString(p[0]);
                                  if (!s) return fail(s.error());
                                  return Json(*s);
                                }});
  bridge.bind("goBadText", value(Json(std::string("\xff\xfe"))));
  bridge.bind("goThrows", Binding{0, [](const Json&) -> Expected<Json> { return Json::parse("{"); }});

  struct Case {
    const char* message;
    const char* want;  // "" = dropped, nothing answered
  };
  const Case cases[] = {
      {R"({"id":1,"method":"goNull","params":[]})", "window.__pultwachtBridge.settle(1, true, null)"},
      {R"({"id":2,"method":"goView","params":[]})",
       R"(window.__pultwachtBridge.settle(2, true, {"version":"2.2.1.1"}))"},
      {R"({"id":3,"method":"goFail","params":[]})",
       R"(window.__pultwachtBridge.settle(3, false, "Es läuft bereits ein Download."))"},
      {R"({"id":4,"method":"goNotBound","params":[1,2]})", "window.__pultwachtBridge.settle(4, true, null)"},
      {R"({"id":5,"method":"goEcho","params":["a\"<b>"]})",
       R"(window.__pultwachtBridge.settle(5, true, "a\"<b>"))"},
      {R"({"id":6,"method":"goEcho","params":[]})",
       R"(window.__pultwachtBridge.settle(6, false, "goEcho: 1 Argument(e) erwartet, 0 erhalten"))"},
      {R"({"id":7,"method":"goEcho","params":[42]})",
       "window.__pultwachtBridge.settle(7, false, \"Ungültiger Aufruf: Text erwartet, Zahl erhalten.\")"},
      {R"({"id":8,"method":"goEcho","params":[null]})",
       "window.__pultwachtBridge.settle(8, false, \"Ungültiger Aufruf: Text erwartet, kein Wert "
       "erhalten.\")"},
      {"not json", ""},
      {R"([1,2])", ""},
      {R"({"method":"goNull","params":[]})", ""},
      {R"({"id":"9","method":"goNull","params":[]})", ""},
  };
  for (const Case& c : cases) {
    host.scripts.clear();
    bridge.handleMessage(c.message);
    host.run();
    if (*c.want == '\0') {
      EXPECT_TRUE(host.scripts.empty()) << c.message;
    } else {
      ASSERT_EQ(host.scripts.size(), 1u) << c.message;
      EXPECT_EQ(host.scripts[0], c.want) << c.message;
    }
  }

  // A value that is not valid UTF-8 cannot be written as JSON: the encoder's message rejects.
  host.scripts.clear();
  bridge.handleMessage(R"({"id":10,"method":"goBadText","params":[]})");
  host.run();
  ASSERT_EQ(host.scripts.size(), 1u);
  // In German, with the encoder's own words in parentheses.
  EXPECT_TRUE(host.scripts[0].starts_with(
      "window.__pultwachtBridge.settle(10, false, \"Ein Text ist kein gültiges UTF-8 (invalid UTF-8 byte"))
      << host.scripts[0];

  // A handler that throws is answered too, never thrown into the loop.
  host.scripts.clear();
  bridge.handleMessage(R"({"id":11,"method":"goThrows","params":[]})");
  host.run();
  ASSERT_EQ(host.scripts.size(), 1u);
  EXPECT_TRUE(
      host.scripts[0].starts_with("window.__pultwachtBridge.settle(11, false, \"Der Text bricht "
                                  "vorzeitig ab (parse error"))
      << host.scripts[0];

  // A message nested far deeper than any call is dropped like other broken text; the
  // parser never sees it, so it cannot end the process.
  for (const std::string& deep :
       {R"({"id":12,"method":"goNull","params":[)" + std::string(60000, '[') + std::string(60000, ']') + "]}",
        R"({"id":13,"method":"goNull","params":[)" + std::string(60000, '{')}) {
    host.scripts.clear();
    bridge.handleMessage(deep);
    host.run();
    EXPECT_TRUE(host.scripts.empty());
  }
  // Nesting within the limit still reaches the handler.
  host.scripts.clear();
  bridge.handleMessage(R"({"id":14,"method":"goEcho","params":[)" + std::string(60, '[') +
                       std::string(60, ']') + "]}");
  host.run();
  ASSERT_EQ(host.scripts.size(), 1u);
  EXPECT_TRUE(
      host.scripts[0].starts_with("window.__pultwachtBridge.settle(14, false, \"Ungültiger Aufruf: Text"))
      << host.scripts[0];
}

TEST(Bridge, ReplyComesAfterWhatTheHandlerQueued) {
  FakeHost host;
  Bridge bridge(host);
  bridge.bind("goPick",
              Binding{0, [&](const Json&) -> Expected<Json> {
                        host.post([&] { bridge.emit("onFolder", Json{{"ok", false}, {"path", ""}}); });
                        return Json();
                      }});
  bridge.handleMessage(R"({"id":1,"method":"goPick","params":[]})");
  host.run();  // the handler's function, then the reply
  host.run();  // the event that function emitted
  ASSERT_EQ(host.scripts.size(), 2u);
  EXPECT_EQ(host.scripts[0], "window.__pultwachtBridge.settle(1, true, null)");
  EXPECT_EQ(host.scripts[1], R"(window.onFolder && window.onFolder({"ok":false,"path":""}))");
}

TEST(Bridge, EventsKeepTheirOrderAndStopWhenClosed) {
  FakeHost host;
  Bridge bridge(host);
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) bridge.emit("onProgress", Json{{"done", i}});
  });
  worker.join();
  // A file name that is not UTF-8 still arrives, with the bad bytes replaced.
  bridge.emit("onJob", Json{{"name", std::string("a\xff")}});
  host.run();
  ASSERT_EQ(host.scripts.size(), 51u);
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(host.scripts[i],
              "window.onProgress && window.onProgress({\"done\":" + std::to_string(i) + "})");
  EXPECT_EQ(host.scripts[50], "window.onJob && window.onJob({\"name\":\"a\xEF\xBF\xBD\"})");

  bridge.close();
  bridge.emit("onCheck", Json{{"error", "x"}});
  bridge.handleMessage(R"({"id":1,"method":"goX","params":[]})");
  EXPECT_TRUE(host.posted.empty());
}

// A call that answers later: the message returns before the answer, and whoever finishes
// first is settled first, each through the UI queue.
TEST(Bridge, LaterCallsAnswerThroughTheQueueWhenTheirWorkIsDone) {
  FakeHost host;
  Bridge bridge(host);
  std::vector<Reply> pending;
  bridge.bind("goSlow", Binding{1, [&](const Json&, Reply reply) { pending.push_back(std::move(reply)); }});
  bridge.handleMessage(R"({"id":1,"method":"goSlow","params":["a"]})");
  bridge.handleMessage(R"({"id":2,"method":"goSlow","params":["b"]})");
  host.run();
  EXPECT_TRUE(host.scripts.empty()) << "no answer before the work is done";
  ASSERT_EQ(pending.size(), 2u);

  std::thread worker([&] {
    pending[1](Json{{"n", 2}});
    pending[0](fail(ErrorKind::Busy, "Die Einstellungen werden gerade gespeichert."));
    pending[1](Json("zweimal"));  // only the first answer counts
  });
  worker.join();
  host.run();
  EXPECT_EQ(
      host.scripts,
      (std::vector<std::string>{
          R"(window.__pultwachtBridge.settle(2, true, {"n":2}))",
          R"(window.__pultwachtBridge.settle(1, false, "Die Einstellungen werden gerade gespeichert."))",
      }));

  // The argument count is checked before the handler sees the call.
  host.scripts.clear();
  bridge.handleMessage(R"({"id":3,"method":"goSlow","params":[]})");
  host.run();
  EXPECT_EQ(
      host.scripts,
      (std::vector<std::string>{
          R"(window.__pultwachtBridge.settle(3, false, "goSlow: 1 Argument(e) erwartet, 0 erhalten"))"}));
  EXPECT_EQ(pending.size(), 2u);
}

TEST(Bridge, ALaterHandlerThatThrowsBeforeAnsweringIsRejected) {
  FakeHost host;
  Bridge bridge(host);
  bridge.bind("goBroken", Binding{0, [](const Json&, Reply) { throw std::runtime_error("kein Thread"); }});
  bridge.handleMessage(R"({"id":4,"method":"goBroken","params":[]})");
  host.run();
  EXPECT_EQ(host.scripts,
            (std::vector<std::string>{R"(window.__pultwachtBridge.settle(4, false, "kein Thread"))"}));
}

// The window closes (or the bridge goes) while a task still works: its late answer must
// neither reach the host nor touch the bridge.
TEST(Bridge, AnAnswerAfterCloseOrAfterTheBridgeIsGoneIsDropped) {
  FakeHost host;
  Reply late;
  {
    Bridge bridge(host);
    bridge.bind("goSlow", Binding{0, [&](const Json&, Reply reply) { late = std::move(reply); }});
    bridge.handleMessage(R"({"id":1,"method":"goSlow","params":[]})");
    bridge.close();
  }
  ASSERT_TRUE(late);
  late(Json("spät"));
  EXPECT_TRUE(host.posted.empty());

  Reply afterDestruction;
  {
    Bridge bridge(host);
    bridge.bind("goSlow", Binding{0, [&](const Json&, Reply reply) { afterDestruction = std::move(reply); }});
    bridge.handleMessage(R"({"id":2,"method":"goSlow","params":[]})");
  }
  afterDestruction(Json("spät"));
  EXPECT_TRUE(host.posted.empty());
}

TEST(OnTask, RunsOffTheCallingThreadAndAnswersWithTheOutcome) {
  FakeHost host;
  Bridge bridge(host);
  const std::thread::id ui = std::this_thread::get_id();
  // A gate rather than std::latch: MinGW's libstdc++ 12 waits on a latch without a futex
  // and can miss the wake-up, which hangs the test under Wine.
  testkit::Gate release;
  std::promise<std::thread::id> ranOn;
  TaskGroup tasks;  // joined before what its tasks use goes
  bridge.bind("goWork", onTask(tasks, 1, [&](const Json& p) -> Expected<Json> {
                ranOn.set_value(std::this_thread::get_id());
                release.pass();
                return Json{{"echo", p[0]}};
              }));
  bridge.bind("goThrows", onTask(tasks, 0, [](const Json&) -> Expected<Json> { return Json::parse("{"); }));

  // Returns while the work still waits: it cannot be running on this thread.
  bridge.handleMessage(R"({"id":1,"method":"goWork","params":["x"]})");
  EXPECT_NE(ranOn.get_future().get(), ui);
  host.run();
  EXPECT_TRUE(host.scripts.empty());
  release.open();

  bridge.handleMessage(R"({"id":2,"method":"goThrows","params":[]})");
  for (int i = 0; i < 2000 && host.scripts.size() < 2; ++i) {
    host.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(host.scripts.size(), 2u);
  std::sort(host.scripts.begin(), host.scripts.end());
  EXPECT_EQ(host.scripts[0], R"(window.__pultwachtBridge.settle(1, true, {"echo":"x"}))");
  // The library's exception in German, its own words in parentheses.
  EXPECT_TRUE(host.scripts[1].starts_with(
      "window.__pultwachtBridge.settle(2, false, \"Der Text bricht vorzeitig ab (parse error"))
      << host.scripts[1];
}

TEST(CallAndWait, AnswersForBothForms) {
  TaskGroup tasks;
  Binding now{1, [](const Json& p) -> Expected<Json> { return p[0]; }};
  Binding later = onTask(tasks, 1, [](const Json& p) -> Expected<Json> {
    auto s = argString(p[0]);
    if (!s) return fail(s.error());
    return Json(*s + "!");
  });
  EXPECT_EQ(callAndWait(now, Json::array({7})).value(), Json(7));
  EXPECT_EQ(callAndWait(later, Json::array({"ja"})).value(), Json("ja!"));
  Expected<Json> wrong = callAndWait(later, Json::array({false}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message, "Ungültiger Aufruf: Text erwartet, Wahrheitswert erhalten.");
}

}  // namespace
}  // namespace pultwacht
