#include "main/page_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/bridge.h"
#include "download/jobs.h"
#include "testsupport/app_fixture.h"
#include "testsupport/gate.h"
#include "testsupport/held_hand_off_switches.h"
#include "testsupport/queue_host.h"
#include "util/mutex.h"

namespace pultwacht {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest the UI thread may spend on one page call or one queued answer while slow work
// runs behind it; the held work below would take ten seconds.
constexpr milliseconds kMaxStall{50};

// A drive that does not answer: every listing waits at the gate, then finds one stick.
class StuckLister final : public DriveLister {
 public:
  std::vector<Drive> listSticks() const override {
    gate.pass();
    return {Drive{"/media/anna/STICK", "STICK (sdb1)", "STICK", 16'000'000'000, 3'000'000'000}};
  }
  mutable testkit::Gate gate;
};

// Ejects whatever it is asked to, and notes where.
class NotingEjector final : public StickEjector {
 public:
  Status eject(const std::string& root) const override {
    MutexLock lock(mu_);
    roots_.push_back(root);
    return {};
  }
  std::vector<std::string> roots() const {
    MutexLock lock(mu_);
    return roots_;
  }

 private:
  mutable Mutex mu_;
  mutable std::vector<std::string> roots_ GUARDED_BY(mu_);
};

// The main window's whole table behind a bridge, on a window stand-in whose queue this
// test's thread runs, as the UI thread would. Every page call and every queued function
// is timed.
class PageCallStalls : public ::testing::Test {
 protected:
  void SetUp() override { bridge.bindAll(pageCalls(app, drives, ejector, handOff)); }

  long long send(const std::string& method, Json params = Json::array()) {
    const long long id = nextId++;
    const std::string message = Json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump();
    const Clock::time_point start = Clock::now();
    bridge.handleMessage(message);
    longestCall = std::max(longestCall, Clock::now() - start);
    return id;
  }
  bool answered(long long id) const { return host.answerTo(id).has_value(); }
  bool resolved(long long id) const {
    return answered(id) && host.answerTo(id)->find(", true, ") != std::string::npos;
  }
  // The page's other calls while the slow one runs; each must be answered soon.
  void otherCallsAreAnswered() {
    const long long ids[] = {send("goInit"), send("goListOld", Json::array({"software"})), send("goOpenPage"),
                             send("goResetHistory")};
    ASSERT_TRUE(
        host.runUntil([&] { return std::ranges::all_of(ids, [&](long long id) { return answered(id); }); },
                      std::chrono::seconds(5)));
  }
  milliseconds longestStall() const {
    return std::chrono::ceil<milliseconds>(std::max(longestCall, host.longestRun()));
  }

  testkit::TestEnvironment t;
  std::unique_ptr<Config> cfg = testkit::testConfig(t.env);
  std::shared_ptr<testkit::HeldHandOffSwitches> handOff = std::make_shared<testkit::HeldHandOffSwitches>();
  StuckLister drives;
  NotingEjector ejector;
  App app{t.env, *cfg};  // after the lister: its page tasks are joined before the lister goes
  testkit::QueueHost host;
  Bridge bridge{host};
  long long nextId = 1;
  Clock::duration longestCall{};
};

TEST_F(PageCallStalls, ASaveThatHandsAnArchiveToStapeloLeavesTheWindowFree) {
  const long long save = send("goSaveSettings", Json::array({Json{{"stapelo", true}}}));
  ASSERT_TRUE(handOff->switchOnGate.waitPassing(1));
  otherCallsAreAnswered();
  // A second save while the first copies is refused at once.
  const long long again = send("goSaveSettings", Json::array({Json{{"stapelo", true}}}));
  ASSERT_TRUE(host.runUntil([&] { return answered(again); }, std::chrono::seconds(5)));
  EXPECT_FALSE(resolved(again));
  EXPECT_FALSE(answered(save)) << "answered before the hand-off was done";

  handOff->switchOnGate.open();
  ASSERT_TRUE(host.runUntil([&] { return answered(save); }));
  EXPECT_TRUE(resolved(save)) << *host.answerTo(save);
  EXPECT_TRUE(cfg->stapeloOn());
  EXPECT_LE(longestStall(), kMaxStall);
}

TEST_F(PageCallStalls, AStickThatDoesNotAnswerLeavesTheWindowFree) {
  const long long list = send("goListSticks");
  ASSERT_TRUE(drives.gate.waitPassing(1));
  // Starting the stick job looks the drive up first: it waits on the same stick.
  const long long toStick = send("goToStick", Json::array({"/media/anna/STICK"}));
  // So does the eject, which looks it up before it asks the system.
  const long long eject = send("goEjectStick", Json::array({"/media/anna/STICK/"}));
  otherCallsAreAnswered();
  EXPECT_FALSE(answered(list));
  EXPECT_FALSE(answered(toStick));
  EXPECT_FALSE(answered(eject));
  EXPECT_TRUE(ejector.roots().empty());

  drives.gate.open();
  ASSERT_TRUE(host.runUntil([&] { return answered(list) && answered(toStick) && answered(eject); }));
  EXPECT_EQ(*host.answerTo(eject), Bridge::resolveScript(eject, Json(kEjectedMessage).dump()));
  EXPECT_EQ(ejector.roots(), std::vector<std::string>{"/media/anna/STICK"})
      << "the listed root, not the page's spelling";
  EXPECT_EQ(*host.answerTo(list),
            Bridge::resolveScript(list, Json::array({toJson(drives.listSticks()[0])}).dump()));
  EXPECT_EQ(*host.answerTo(toStick), Bridge::rejectScript(toStick, kNoResultMessage))
      << "the stick was found; there is just nothing checked to put on it";
  EXPECT_LE(longestStall(), kMaxStall);
}

TEST_F(PageCallStalls, TheSettingsRecordIsReadOffTheWindowsThread) {
  auto slowStapelo = std::make_shared<testkit::HeldHandOffSwitches>(/*holdAvailable=*/true);
  App other{t.env, *cfg};
  testkit::QueueHost otherHost;
  Bridge otherBridge{otherHost};
  otherBridge.bindAll(pageCalls(other, drives, ejector, slowStapelo));

  const Clock::time_point start = Clock::now();
  otherBridge.handleMessage(R"({"id":1,"method":"goInit","params":[]})");
  otherBridge.handleMessage(R"({"id":2,"method":"goOpenPage","params":[]})");
  const Clock::duration calls = Clock::now() - start;
  ASSERT_TRUE(slowStapelo->availableGate.waitPassing(1));
  ASSERT_TRUE(otherHost.runUntil([&] { return otherHost.answerTo(2).has_value(); }, std::chrono::seconds(5)));
  EXPECT_FALSE(otherHost.answerTo(1));

  slowStapelo->availableGate.open();
  ASSERT_TRUE(otherHost.runUntil([&] { return otherHost.answerTo(1).has_value(); }));
  EXPECT_NE(otherHost.answerTo(1)->find(R"("stapeloAvailable":true)"), std::string::npos)
      << *otherHost.answerTo(1);
  EXPECT_LE(std::chrono::ceil<milliseconds>(std::max(calls, otherHost.longestRun())), kMaxStall);
}

}  // namespace
}  // namespace pultwacht
