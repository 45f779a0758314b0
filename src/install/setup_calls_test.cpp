/*
 * Checks the setup page's data and the session that runs the install, without a window or a real
 * install. The data tests put files below a temporary home and compare what the page would be
 * shown, or decode records it could send. The session tests pass in their own install, emit and
 * quit functions and call the bindings by name as the page would. As the install runs on another
 * thread, events are collected under a lock and waited for.
 */
#include "install/setup_calls.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "install/setup_window.h"
#include "install/test_user_folders.h"
#include "testsupport/fake_vendor.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

// A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
// failed all the same.
void put(const std::string& path, const std::string& bytes = "x") {
  ASSERT_TRUE(makeDirs(folderOf(path)));
  ASSERT_TRUE(writeFileAtomic(path, bytes));
}

// For calls that should succeed: a failure is recorded with its message, and the test goes on with
// a null value instead of reading a result that is not there.
Json call(Bindings& b, const std::string& name, Json params = Json::array()) {
  Expected<Json> r = b.at(name).Fn(params);
  EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error().Message);
  return r ? *r : Json();
}

TEST(SetupInfo, OffersBothEntriesWhenNothingIsInstalled) {
  testkit::TempDir home;
  // All folders lie below the temporary home, so an installation on the machine running the test
  // does not show.
  const InstallPlace place = installPlace(testkit::foldersBelow(home.path()));
  const Json info = toJson(setupInfo(place));
  EXPECT_EQ(info, (Json{{"version", kAppVersion},
                        {"installedVersion", ""},
                        {"installDir", place.Dir},
                        {"desktop", true},
                        {"autostart", true}}));
}

TEST(SetupInfo, ShowsAnInstallationAsFound) {
  testkit::TempDir home;
  const InstallPlace place = installPlace(testkit::foldersBelow(home.path()));
  put(place.Program);
  // The blanks around the version are dropped and the one inside stays: " 0.95 Beta\n" is shown as
  // "0.95 Beta".
  put(place.VersionFile, " 0.95 Beta\n");
  put(place.DesktopEntry);
  // The autostart entry was removed by hand: the box comes unticked.
  const SetupInfo info = setupInfo(place);
  EXPECT_EQ(info.InstalledVersion, "0.95 Beta");
  EXPECT_TRUE(info.Desktop);
  EXPECT_FALSE(info.Autostart);

  // The program file alone makes it an installation; without a version file the version is just
  // unknown, which must not look like "not installed".
  ASSERT_TRUE(removeFile(place.VersionFile));
  EXPECT_EQ(setupInfo(place).InstalledVersion, "?") << "a program without version file";
}

TEST(InstallOptions, DecodesThePagesRecord) {
  // Null counts as left out and an unknown member is ignored, but "ja" and 1 are not taken for
  // true. Where `ok` is false, the two flags after it are not looked at.
  const struct {
    const char* json;
    bool ok, desktop, autostart;
  } cases[] = {
      {R"({"desktop":true,"autostart":false})", true, true, false},
      {R"({"desktop":false,"autostart":true})", true, false, true},
      {R"({})", true, false, false},
      {R"({"desktop":null,"autostart":true,"other":1})", true, false, true},
      {R"({"desktop":"ja"})", false, false, false},
      {R"({"autostart":1})", false, false, false},
      {R"([true,true])", false, false, false},
  };
  for (const auto& c : cases) {
    Expected<InstallOptions> o = installOptionsFromJson(Json::parse(c.json));
    ASSERT_EQ(bool(o), c.ok) << c.json;
    if (!o) {
      EXPECT_EQ(o.error().Kind, ErrorKind::InvalidInput);
      EXPECT_NE(o.error().Message.find("Installationsoptionen"), std::string::npos);
      continue;
    }
    EXPECT_EQ(o->Desktop, c.desktop) << c.json;
    EXPECT_EQ(o->Autostart, c.autostart) << c.json;
  }
}

TEST(InstalledPayload, WritesTheErrorBeforeOk) {
  // Compares the written text, since the order of the keys is the point here.
  EXPECT_EQ(installedPayload(Status()).dump(), R"({"ok":true})");
  EXPECT_EQ(
      installedPayload(fail(ErrorKind::FileSystem, "Programm kann nicht kopiert werden: Kein Platz")).dump(),
      R"({"error":"Programm kann nicht kopiert werden: Kein Platz","ok":false})");
}

// The events of a session, waited for from the test's thread.
struct Events {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, Json>> list;
  // Called on the install's thread while the test waits on its own, hence the lock.
  void add(const std::string& name, const Json& payload) {
    std::lock_guard lock(mu);
    list.emplace_back(name, payload);
    cv.notify_all();
  }
  // Returns the n-th event, counted from 1, even if it came before the call. After 20 seconds
  // without it an empty pair comes back, so a lost event fails the comparison instead of hanging
  // the test.
  std::pair<std::string, Json> waitFor(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return list.size() >= n; });
    return list.size() >= n ? list[n - 1] : std::pair<std::string, Json>{};
  }
};

TEST(SetupSession, InstallRunsOnItsTaskAndReportsOnInstalled) {
  testkit::TempDir home;
  Events events;
  // Holds the first install until the test lets go, so the second request is sure to meet a
  // running one. The future stays ready after that, and the later install passes straight through.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<InstallOptions> asked;
  int quits = 0;
  // Declared after everything its functions refer to, so it is destroyed first and waits for its
  // install while those objects still exist.
  SetupSession session(
      installPlace(testkit::foldersBelow(home.path())),
      [&](const InstallOptions& o) -> Status {
        asked.push_back(o);
        released.wait();
        // The first install fails and the next one succeeds, which gives the test both outcomes in
        // one session.
        if (asked.size() == 1)
          return fail(ErrorKind::Generic, "Verknüpfung konnte nicht angelegt werden: kaputt");
        return {};
      },
      [&](const std::string& n, const Json& p) { events.add(n, p); }, [&] { ++quits; });
  Bindings calls = session.calls();

  // The call returns before the install has done anything.
  EXPECT_EQ(call(calls, "goInstall", Json::array({Json{{"desktop", false}, {"autostart", true}}})), Json());
  // A second request while the first runs is refused, not run over it.
  Expected<Json> again =
      calls.at("goInstall").Fn(Json::array({Json{{"desktop", true}, {"autostart", true}}}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Kind, ErrorKind::Busy);
  release.set_value();

  auto [name, payload] = events.waitFor(1);
  EXPECT_EQ(name, "onInstalled");
  EXPECT_EQ(payload, (Json{{"error", "Verknüpfung konnte nicht angelegt werden: kaputt"}, {"ok", false}}));
  // Still one: the refused request never reached the install function. Reading the list without a
  // lock is in order, because the entry was added before the event that the test has just waited
  // for.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].Desktop);
  EXPECT_TRUE(asked[0].Autostart);

  // After a failure the page may try again; the whole install runs anew. (The event leaves
  // just before the job ends; the user's second click comes long after.)
  session.wait();
  EXPECT_EQ(call(calls, "goInstall", Json::array({Json{{"desktop", true}, {"autostart", true}}})), Json());
  EXPECT_EQ(events.waitFor(2).second, (Json{{"ok", true}}));
  EXPECT_EQ(asked.size(), 2u);
  // Neither outcome of an install ends the window by itself.
  EXPECT_EQ(quits, 0);
  EXPECT_FALSE(session.launchWanted());
}

TEST(SetupSession, LaunchAndCloseEndTheWindowOnlyLaunchStartsTheProgram) {
  testkit::TempDir home;
  for (const char* name : {"goLaunch", "goClose"}) {
    int quits = 0;
    // A new session for each name, so that the mark left by "goLaunch" cannot carry over to
    // "goClose".
    SetupSession session(
        installPlace(testkit::foldersBelow(home.path())), [](const InstallOptions&) { return Status(); },
        [](const std::string&, const Json&) {}, [&] { ++quits; });
    Bindings calls = session.calls();
    call(calls, name);
    EXPECT_EQ(quits, 1) << name;
    EXPECT_EQ(session.launchWanted(), std::string(name) == "goLaunch") << name;
  }
}

TEST(SetupSession, GoingAwayWaitsForARunningInstall) {
  testkit::TempDir home;
  std::atomic<bool> finished{false};
  {
    SetupSession session(
        installPlace(testkit::foldersBelow(home.path())),
        [&](const InstallOptions&) {
          // Long enough that the session is normally destroyed in the middle of the install;
          // without the waiting, `finished` would still be false at the check below.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          finished = true;
          return Status();
        },
        [](const std::string&, const Json&) {}, [] {});
    Bindings calls = session.calls();
    // An empty object is a valid request with both entries off, so the install really starts.
    call(calls, "goInstall", Json::array({Json::object()}));
  }
  EXPECT_TRUE(finished.load());
}

TEST(SetupWindow, StaysOffTheSessionBus) {
  // A second start of the installed program asks the bus for the main window; the setup
  // window must not be the one that answers.
  EXPECT_EQ(setupWindowLooks().Role, WindowRole::Setup);
  EXPECT_EQ(busNameFor(setupWindowLooks().Role), "");
}

}  // namespace
}  // namespace pultwacht
