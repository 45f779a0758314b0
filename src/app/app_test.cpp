#include "app/app.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pultwacht {
namespace {

Result resultAt(const std::string& version) {
  Result r;
  r.Version = version;
  r.Files["software"] = {"u", "grandMA3_stick_v" + version + ".zip", "t"};
  r.CheckedAt = std::chrono::system_clock::now();
  return r;
}

struct Recorder {
  std::vector<std::pair<std::string, Json>> events;
  EmitFn fn() {
    return [this](const std::string& e, const Json& p) { events.emplace_back(e, p); };
  }
};

class AppTest : public ::testing::Test {
 protected:
  std::unique_ptr<Config> cfg = defaultConfig();
  App app{*cfg};
  Recorder rec;
  void SetUp() override { app.setEmitter(rec.fn()); }
};

TEST_F(AppTest, FailedCheckBeforeAnySuccessReportsTheError) {
  app.checkFn = [](const CancelToken&) -> Expected<Result> {
    return fail(ErrorKind::HttpStatus, "x antwortet mit Fehler 503");
  };
  app.check();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, "onCheck");
  EXPECT_EQ(toJsonText(rec.events[0].second), R"({"error":"x antwortet mit Fehler 503"})");
  EXPECT_EQ(app.result(), nullptr);
  View v = app.view();
  EXPECT_TRUE(v.Version.empty());
  EXPECT_TRUE(v.Packages.empty());
  EXPECT_EQ(v.DownloadDir, cfg->DownloadDir);
}

TEST_F(AppTest, FailedCheckKeepsTheEarlierResult) {
  app.checkFn = [](const CancelToken&) -> Expected<Result> { return resultAt("2.2.1.1"); };
  app.check();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].second["view"]["version"], "2.2.1.1");
  EXPECT_EQ(rec.events[0].second["view"]["newCount"], 1);
  auto first = app.result();

  app.checkFn = [](const CancelToken&) -> Expected<Result> {
    return fail(ErrorKind::Network, "Couldn't connect", CURLE_COULDNT_CONNECT);
  };
  app.check();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[1].second["error"],
            "malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen.");
  EXPECT_EQ(app.result(), first);
}

TEST_F(AppTest, EmitWithoutEmitterIsDropped) {
  App quiet(*cfg);
  quiet.checkFn = [](const CancelToken&) -> Expected<Result> { return resultAt("1.0.0"); };
  quiet.check();  // must not crash
  EXPECT_NE(quiet.result(), nullptr);
}

TEST_F(AppTest, AutostartRetriesAndDecidesOnNewPackages) {
  struct Case {
    int failuresFirst;
    std::string have;
    bool opens;
    int attempts;
  } cases[] = {
      {0, "", true, 1},          // new at once
      {3, "", true, 4},          // succeeds on the fourth try
      {0, "2.2.1.1", false, 1},  // nothing new
      {6, "", false, 6},         // never succeeds
  };
  for (const Case& c : cases) {
    auto config = defaultConfig();
    if (!c.have.empty()) config->Downloaded["software"] = c.have;
    App a(*config);
    a.retryDelay = std::chrono::milliseconds(1);
    int calls = 0;
    a.checkFn = [&](const CancelToken&) -> Expected<Result> {
      if (++calls <= c.failuresFirst) return fail(ErrorKind::Network, "timeout", CURLE_OPERATION_TIMEDOUT);
      return resultAt("2.2.1.1");
    };
    Recorder r;
    a.setEmitter(r.fn());
    EXPECT_EQ(a.autostartCheck(), c.opens) << c.failuresFirst << " " << c.have;
    EXPECT_EQ(calls, c.attempts);
    EXPECT_TRUE(r.events.empty()) << "the quiet check emits nothing";
    EXPECT_EQ(a.result() != nullptr, c.failuresFirst < 6);
  }
}

TEST(FriendlyErr, MapsNetworkKindsAndPassesOtherTextsUnchanged) {
  const std::string unreachable = "malighting.com ist nicht erreichbar. Bitte Internetverbindung prüfen.";
  const std::string refused = "Der Server hat den Download abgelehnt.";
  struct Case {
    ErrorKind kind;
    const char* message;
    int code;
    std::string want;
  } cases[] = {
      {ErrorKind::Network, "Could not resolve host", CURLE_COULDNT_RESOLVE_HOST, unreachable},
      {ErrorKind::Network, "Could not resolve proxy", CURLE_COULDNT_RESOLVE_PROXY, unreachable},
      {ErrorKind::Network, "Failed to connect", CURLE_COULDNT_CONNECT, unreachable},
      {ErrorKind::Network, "Timeout was reached", CURLE_OPERATION_TIMEDOUT, unreachable},
      {ErrorKind::Network, "Access denied", CURLE_REMOTE_ACCESS_DENIED, refused},
      {ErrorKind::Refused, "CONNECT tunnel failed, response 403", CURLE_COULDNT_CONNECT, refused},
      {ErrorKind::Generic, "Request FORBIDDEN by policy", 0, refused},
      {ErrorKind::Network, "SSL peer certificate was not OK", CURLE_PEER_FAILED_VERIFICATION,
       "SSL peer certificate was not OK"},
      {ErrorKind::HttpStatus, "malighting.com antwortet mit Fehler 503", 503,
       "malighting.com antwortet mit Fehler 503"},
      {ErrorKind::InvalidInput, "Datei ist zu klein", 0, "Datei ist zu klein"},
      {ErrorKind::Generic, "Mixed Case Text", 0, "Mixed Case Text"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(App::friendlyErr(Error{c.kind, c.message, c.code}), c.want) << c.message;
}

TEST_F(AppTest, OneJobAtATime) {
  auto token = app.beginJob("Es läuft bereits ein Download.");
  ASSERT_TRUE(token);
  EXPECT_TRUE(app.busy());
  auto second = app.beginJob("Es läuft bereits ein Vorgang.");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().Message, "Es läuft bereits ein Vorgang.");
  EXPECT_FALSE(token->cancelled()) << "a refused request leaves the running job alone";

  app.cancelJob();
  EXPECT_TRUE(token->cancelled());
  app.endJob();
  EXPECT_FALSE(app.busy());
  app.cancelJob();  // no job: nothing happens
  auto next = app.beginJob("busy");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->cancelled()) << "each job gets a fresh token";
  app.endJob();
  EXPECT_TRUE(next->cancelled()) << "the token is released when the job ends";
}

TEST_F(AppTest, ChecksMayRunSideBySide) {
  app.setEmitter(nullptr);
  std::atomic<int> n{0};
  app.checkFn = [&](const CancelToken&) -> Expected<Result> {
    return resultAt("2.0." + std::to_string(n++));
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { app.check(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(n.load(), 4);
  ASSERT_NE(app.result(), nullptr);
}

}  // namespace
}  // namespace pultwacht
