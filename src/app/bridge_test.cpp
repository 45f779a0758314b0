#include "app/bridge.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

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
       "window.__pultwachtBridge.settle(7, false, \"json: cannot unmarshal number into string\")"},
      {R"({"id":8,"method":"goEcho","params":[null]})",
       "window.__pultwachtBridge.settle(8, false, \"json: cannot unmarshal null into string\")"},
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
  EXPECT_TRUE(host.scripts[0].starts_with("window.__pultwachtBridge.settle(10, false, \"[json.exception"))
      << host.scripts[0];

  // A handler that throws is answered too, never thrown into the loop.
  host.scripts.clear();
  bridge.handleMessage(R"({"id":11,"method":"goThrows","params":[]})");
  host.run();
  ASSERT_EQ(host.scripts.size(), 1u);
  EXPECT_TRUE(host.scripts[0].starts_with("window.__pultwachtBridge.settle(11, false, ")) << host.scripts[0];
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

}  // namespace
}  // namespace pultwacht
