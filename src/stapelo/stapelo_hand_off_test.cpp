#include "stapelo/stapelo_hand_off.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/job_terminal.h"
#include "download/jobs.h"
#include "settings_dialog/settings_bindings.h"
#include "stick/stick_job.h"
#include "testsupport/fake_vendor.h"
#include "testsupport/job_fixture.h"
#ifndef _WIN32
#include "testsupport/in_child.h"
#endif
#include "testsupport/rooted_path.h"
#include "util/files.h"
#include "util/json_file.h"

namespace pultwacht {
namespace {

constexpr const char* kStick = "grandMA3_stick_v2.2.1.1.zip";

// Downloads against the fake site, with a Stapelo whose groups folder is in the test's home.
class HandOffJobs : public testkit::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    t.env.StapeloSettings = t.home() + "/stapelo.json";
    std::ofstream(t.env.StapeloSettings) << stapeloSettings();
    handOff = std::make_shared<StapeloHandOff>(stapeloPlace(t.env));
    app.setHandOff(handOff);
  }
  void options(bool stapelo, bool vielfalto) {
    ASSERT_TRUE(cfg->apply([=](ConfigData& d) {
      d.Stapelo = stapelo;
      d.Vielfalto = vielfalto;
    }));
  }
  // Stapelo's settings naming the groups folder; written as JSON, so that a Windows path's
  // backslashes are escaped.
  std::string stapeloSettings() const { return Json{{"StoragePath", groups}}.dump(); }
  std::string group() const { return groups + "/Wachtfirmware"; }
  // What the settings dialog hands a switch: the held check and the settings now.
  HandOffState now() const { return HandOffState{app.result(), cfg->snapshot()}; }

  const std::string groups = t.home() + "/Gruppen";
  std::shared_ptr<StapeloHandOff> handOff;
};

TEST_F(HandOffJobs, AStickDownloadLandsInTheGroupWithItsIndexAndIsAnnounced) {
  options(true, false);
  checkNow();
  ASSERT_TRUE(download(app, {"software", "onpc_win"}));
  Json done = waitDone();
  EXPECT_TRUE(done["errors"].is_null()) << done["errors"];

  auto announced = named("onStapelo");
  ASSERT_EQ(announced.size(), 1u) << "only the stick software is handed over";
  EXPECT_EQ(announced[0].Payload, (Json{{"key", "software"}}));
  EXPECT_EQ(readFile(joinPath(group(), kStick)).value_or("-"),
            readFile(joinPath(downloads(), kStick)).value_or(""));
  Expected<Json> index = readJsonFile(joinPath(group(), "wachtfirmware.json"));
  ASSERT_TRUE(index) << index.error().Message;
  EXPECT_EQ((*index)["latest"], "2.2.1.1");
  ASSERT_EQ((*index)["versions"].size(), 1u);
  EXPECT_EQ((*index)["versions"][0]["file"], kStick);
  EXPECT_FALSE(pathExists(joinPath(group(), "grandMA3_onPC_win_v2.2.1.1.zip")));
}

TEST_F(HandOffJobs, WithBothOptionsOffNothingIsHandedOver) {
  checkNow();
  ASSERT_TRUE(download(app, {"software"}));
  waitDone();
  EXPECT_TRUE(named("onStapelo").empty());
  EXPECT_FALSE(pathExists(groups));
}

TEST_F(HandOffJobs, AnOlderVersionJoinsWithoutTakingOverAndVielfaltoIsChecked) {
  options(false, true);
  checkNow();
  ASSERT_TRUE(download(app, {"software"}));
  waitDone();
  clearEvents();
  ASSERT_TRUE(downloadOld(app, "software", {"2.1.1.2"}));
  Json done = waitDone();
  EXPECT_TRUE(done["errors"].is_null()) << done["errors"];
  Expected<Json> index = readJsonFile(joinPath(group(), "wachtfirmware.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)["latest"], "2.2.1.1");
  EXPECT_EQ((*index)["versions"].size(), 2u);
  EXPECT_TRUE(pathExists(groups + "/Vielfalto/vielfalto.json"));
}

TEST_F(HandOffJobs, AFailedHandOffIsReportedOnceWhileTheDownloadCounts) {
  std::mutex warnedMu;
  std::vector<std::string> warned;
  app.warn = [&](const std::string& message) {
    std::lock_guard lock(warnedMu);
    warned.push_back(message);
  };
  options(true, false);
  // A file where the groups folder should be: the group cannot be made.
  std::ofstream(groups) << "im Weg";
  checkNow();
  ASSERT_TRUE(download(app, {"software"}));
  Json done = waitDone();
  ASSERT_EQ(done["errors"].size(), 1u) << done;
  const std::string failure = done["errors"][0].get<std::string>();
  EXPECT_EQ(failure.rfind("Stapelo: ", 0), 0u) << failure;
  EXPECT_EQ(downloaded().at("software"), "2.2.1.1");
  EXPECT_TRUE(pathExists(joinPath(downloads(), kStick)));
  {
    std::lock_guard lock(warnedMu);
    EXPECT_TRUE(warned.empty()) << "the catch-up at the job's end repeats what the job's list said: "
                                << warned.front();
  }

  // The next check's catch-up meets the same failure, which no list has said this time.
  checkNow();
  std::lock_guard lock(warnedMu);
  EXPECT_EQ(warned, std::vector<std::string>{failure});
}

TEST_F(HandOffJobs, TheStickJobHandsOverOnlyWhatItDownloadedItself) {
  options(true, false);
  const std::string root = t.home() + "/media/STICK";
  std::filesystem::create_directories(root);
  auto drives = newDriveLister({root});
  checkNow();
  ASSERT_TRUE(toStick(app, *drives, root));
  Json done = waitDone();
  EXPECT_EQ(done["errors"], Json::array());
  EXPECT_EQ(named("onStapelo").size(), 1u);
  EXPECT_TRUE(pathExists(joinPath(group(), kStick)));

  clearEvents();
  ASSERT_TRUE(toStick(app, *drives, root));
  waitDone();
  EXPECT_TRUE(named("onStapelo").empty()) << "the archive on record is not pushed again";
}

TEST_F(HandOffJobs, SwitchingOnCatchesUpWithTheStickArchiveRecordedForTheCheckedVersion) {
  // The archive as a download leaves it; the catch-up copies whatever stands at that name.
  const std::string archive = joinPath(downloads(), kStick);
  struct Case {
    const char* name;
    bool checked;          // a check result is held
    const char* recorded;  // the settings' record for "software"; nullptr: none
    bool inGroup;          // the archive is copied and becomes "latest"
  } cases[] = {
      {"recorded for the checked version", true, "2.2.1.1", true},
      {"another version recorded", true, "2.1.1.2", false},
      {"nothing recorded", true, nullptr, false},
      {"no check yet", false, "2.2.1.1", false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(groups);
    std::filesystem::create_directories(downloads());
    std::ofstream(archive) << "PK " << c.name;
    if (c.checked && !app.result()) checkNow();
    ASSERT_TRUE(cfg->apply([&](ConfigData& d) {
      d.Downloaded.erase("software");
      if (c.recorded) d.Downloaded["software"] = c.recorded;
    }));
    HandOffState state = now();
    if (!c.checked) state.Checked = nullptr;  // the same settings, no check held
    ASSERT_TRUE(handOff->enableHandOff(state)) << c.name;
    Expected<Json> index = readJsonFile(joinPath(group(), "wachtfirmware.json"));
    ASSERT_TRUE(index) << c.name << ": the index describes the group in every case";
    EXPECT_EQ(pathExists(joinPath(group(), kStick)), c.inGroup) << c.name;
    EXPECT_EQ((*index)["latest"], c.inGroup ? "2.2.1.1" : "") << c.name;
    EXPECT_EQ((*index)["versions"].size(), c.inGroup ? 1u : 0u) << c.name;
    EXPECT_FALSE(pathExists(groups + "/Vielfalto")) << c.name;
  }
  EXPECT_TRUE(named("onStapelo").empty()) << "switching on is no download to announce";
}

TEST_F(HandOffJobs, VielfaltoIsSwitchedOnWithTheCatchUpAndOffWithoutTouchingTheArchives) {
  checkNow();
  std::filesystem::create_directories(downloads());
  std::ofstream(joinPath(downloads(), kStick)) << "PK";
  ASSERT_TRUE(cfg->recordDownload("software", "2.2.1.1"));

  ASSERT_TRUE(handOff->enableExtraGroup(now()));
  EXPECT_TRUE(pathExists(joinPath(group(), kStick)));
  EXPECT_TRUE(pathExists(groups + "/Vielfalto/vielfalto.json"));

  ASSERT_TRUE(handOff->disableExtraGroup());
  EXPECT_FALSE(pathExists(groups + "/Vielfalto"));
  EXPECT_TRUE(pathExists(joinPath(group(), kStick)));
  EXPECT_TRUE(handOff->disableExtraGroup()) << "nothing left to remove";
}

TEST_F(HandOffJobs, SwitchingOnWithoutStapeloFailsWithItsOwnSentenceAndOffSucceeds) {
  (void)removeFile(t.env.StapeloSettings);
  for (Status on : {handOff->enableHandOff(now()), handOff->enableExtraGroup(now())}) {
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().Kind, ErrorKind::NotConfigured);
    EXPECT_EQ(on.error().Message, "Stapelo ist nicht eingerichtet. (gesucht: " + t.env.StapeloSettings + ")");
  }
  EXPECT_TRUE(handOff->disableExtraGroup());
  EXPECT_FALSE(pathExists(groups));
}

TEST(StapeloPlaceOf, FollowsTheEnvironment) {
  Environment env;
  env.Dirs.Config = "/home/a/.config";
  env.Dirs.Documents = "/home/a/Dokumente";
  env.Dirs.Runtime = "/run/user/1000";
  StapeloPlace place = stapeloPlace(env);
  EXPECT_EQ(place.SettingsPath, testkit::native("/home/a/.config/Stapelo/einstellungen.json"));
  EXPECT_EQ(place.DocumentsDir, "/home/a/Dokumente");
  env.StapeloSettings = "/srv/stapelo.json";
  EXPECT_EQ(stapeloPlace(env).SettingsPath, "/srv/stapelo.json");
}

// A hand-off cut short (the process killed during the copy, or between copy and index)
// leaves the download recorded, so no later download repeats it: the next check, or the
// end of the next job, puts the recorded current archive into the group.
TEST_F(HandOffJobs, AHandOffCutShortIsPutRightByTheNextCheckOrJob) {
  options(true, false);
  checkNow();
  ASSERT_TRUE(download(app, {"software"}));
  ASSERT_TRUE(waitDone()["errors"].is_null());
  const std::string inGroup = joinPath(group(), kStick);
  const std::string index = joinPath(group(), "wachtfirmware.json");
  const std::string archive = readFile(joinPath(downloads(), kStick)).value_or("");
  ASSERT_FALSE(archive.empty());

  auto damage = [&](const std::string& how) {
    if (how == "missing") {
      // Killed during the copy: only the part file is there.
      (void)removeFile(inGroup);
      std::ofstream(inGroup + ".part") << archive.substr(0, archive.size() / 2);
    } else if (how == "other bytes") {
      std::string other = archive;
      for (size_t i = 0; i < 8; ++i) other[other.size() / 2 + i] ^= 0x5A;
      std::ofstream(inGroup, std::ios::binary | std::ios::trunc) << other;
    } else if (how == "stale index") {
      // Killed after the rename, before the index was written.
      std::ofstream(index, std::ios::trunc) << R"({"schema": 1, "latest": "", "versions": []})";
    }
  };
  auto groupIsRight = [&](const std::string& how) {
    EXPECT_TRUE(readFile(inGroup).value_or("-") == archive) << how;
    Expected<Json> written = readJsonFile(index);
    ASSERT_TRUE(written) << how;
    EXPECT_EQ((*written)["latest"], "2.2.1.1") << how;
    ASSERT_EQ((*written)["versions"].size(), 1u) << how;
    EXPECT_EQ((*written)["versions"][0]["file"], kStick) << how;
    EXPECT_FALSE(pathExists(inGroup + ".part")) << how;
  };

  for (const std::string how : {"missing", "other bytes", "stale index"}) {
    // The next check.
    damage(how);
    checkNow();  // clears the events of the check itself; the check's own are looked at below
    groupIsRight(how);

    // The next job (here a download of an older version, which itself hands over only that).
    damage(how);
    clearEvents();
    ASSERT_TRUE(downloadOld(app, "software", {"2.1.1.2"})) << how;
    Json done = waitDone();
    EXPECT_TRUE(done["errors"].is_null()) << how << ": " << done["errors"];
    EXPECT_TRUE(readFile(inGroup).value_or("-") == archive) << how;
    Expected<Json> written = readJsonFile(index);
    ASSERT_TRUE(written) << how;
    EXPECT_EQ((*written)["latest"], "2.2.1.1") << how;
    (void)removeFile(joinPath(group(), "grandMA3_stick_v2.1.1.2.zip"));
    (void)removeFile(joinPath(downloads(), "grandMA3_stick_v2.1.1.2.zip"));
    ASSERT_TRUE(rebuildStapeloIndex(stapeloPlace(t.env), group()));
  }

  // A check that finds the group right does nothing and says nothing.
  clearEvents();
  app.check();
  EXPECT_TRUE(named("onStapelo").empty());
  // The repair is announced on the terminal, never to the page: the page has drawn its rows
  // by then, and a row said to be "being handed over" would stay so. With both options off
  // there is none.
  std::atomic<int> catchUps = 0;
  EventHub::Subscription counter = app.subscribe([&catchUps](const Event& e) {
    if (featureEvent<HandOffCatchUp>(e)) ++catchUps;
  });
  damage("missing");
  clearEvents();
  app.check();
  EXPECT_EQ(catchUps, 1);
  EXPECT_TRUE(named("onStapelo").empty());
  groupIsRight("announced");
  options(false, false);
  damage("missing");
  app.check();
  EXPECT_FALSE(pathExists(inGroup)) << "repaired although the hand-off is off";
}

#ifndef _WIN32  // SIGINT to itself; Windows' Ctrl-C has its own test in platform
// Ctrl-C while the archive is being handed over: the copy is not cut short, and the
// terminal says what was done before the command ends as interrupted.
TEST_F(HandOffJobs, CtrlCDuringTheHandOffSaysWhatWasDone) {
  options(true, false);
  checkNow();
  EventHub::Subscription interrupter = app.subscribe([](const Event& e) {
    if (!featureEvent<HandOffStarted>(e)) return;
    ::kill(::getpid(), SIGINT);
    // Time for the watch to cancel the job while the hand-off still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  const JobOutcome outcome = followJob(
      app, [&] { return download(app, {"software"}); }, out, ProgressStyle::Lines);
  const int status = reportOutcome(outcome, err);
  auto text = [](std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  };
  const std::string printed = text(out);
  const std::string complained = text(err);

  EXPECT_EQ(outcome.End, JobEnd::Interrupted);
  EXPECT_EQ(status, 130);
  EXPECT_NE(printed.find("Übergabe an Stapelo …\nArchiv an Stapelo übergeben.\n"), std::string::npos)
      << printed;
  EXPECT_EQ(complained, std::string(kInterruptTooLateMessage) + "\n");
  EXPECT_TRUE(readFile(joinPath(group(), kStick)).value_or("-") ==
              readFile(joinPath(downloads(), kStick)).value_or(""));
}

// A member nested 60,000 levels deep and another after it, about 120 KB: in Stapelo's
// settings, the group's index or Vielfalto's description, it is damaged text. The window
// starts normally (its settings record asks whether Stapelo is set up), the view is built,
// and a download with both options on still arrives; only a damaged Stapelo settings file
// keeps the hand-off from working, with the damaged file's message.
#endif

TEST_F(HandOffJobs, DeeplyNestedFilesOfStapeloAreDamagedFilesNotACrash) {
  const std::string deep = R"({"a": )" + std::string(60000, '[') + std::string(60000, ']') + R"(, "b": 1})";
  const std::string settingsFile = t.env.StapeloSettings;
  const std::string good = stapeloSettings();
  struct Case {
    const char* name;
    std::string file;
    bool stapeloAvailable;
  } cases[] = {
      {"Stapelo's settings", settingsFile, false},
      {"the group's index", group() + "/wachtfirmware.json", true},
      {"Vielfalto's description", groups + "/Vielfalto/vielfalto.json", true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(groups);
    std::filesystem::remove_all(downloads());
    std::ofstream(settingsFile) << good;
    ASSERT_TRUE(makeDirs(group()));
    ASSERT_TRUE(makeDirs(groups + "/Vielfalto"));
    std::ofstream(c.file) << deep;
    ASSERT_TRUE(cfg->apply([](ConfigData& d) { d.Downloaded.clear(); }));
    options(true, true);

    // What the page asks for first: the settings record, then the view.
    const Json record = settingsRecordReader(app, handOff)();
    EXPECT_EQ(record["stapeloAvailable"], c.stapeloAvailable) << c.name;
    EXPECT_EQ(record["stapelo"], true) << c.name;
    EXPECT_EQ(record["downloadDir"], downloads()) << c.name;
    checkNow();
    EXPECT_FALSE(app.view().Packages.empty()) << c.name;

    ASSERT_TRUE(download(app, {"software"})) << c.name;
    Json done = waitDone();
    EXPECT_EQ(downloaded().at("software"), "2.2.1.1") << c.name;
    if (!c.stapeloAvailable) {
      ASSERT_EQ(done["errors"].size(), 1u) << c.name << ": " << done;
      EXPECT_EQ(done["errors"][0], "Stapelo: Einstellungen des Stapelos sind fehlerhaft (" + settingsFile +
                                       "): Die Daten sind tiefer als 64 Ebenen verschachtelt")
          << c.name;
      continue;
    }
    EXPECT_TRUE(done["errors"].is_null()) << c.name << ": " << done["errors"];
    EXPECT_EQ(readFile(joinPath(group(), kStick)).value_or("-"),
              readFile(joinPath(downloads(), kStick)).value_or(""))
        << c.name;
    Expected<Json> index = readJsonFile(joinPath(group(), "wachtfirmware.json"));
    ASSERT_TRUE(index) << c.name << ": " << index.error().Message;
    EXPECT_EQ((*index)["latest"], "2.2.1.1") << c.name;
    Expected<Json> vielfaltoFile = readJsonFile(groups + "/Vielfalto/vielfalto.json");
    ASSERT_TRUE(vielfaltoFile) << c.name << ": " << vielfaltoFile.error().Message;
    EXPECT_EQ((*vielfaltoFile)["pool"], "Wachtfirmware") << c.name;
  }
}

#ifndef _WIN32  // sessions and runtime folders, with a forked child
// Two processes of one user in different sessions: the one started without
// XDG_RUNTIME_DIR (cron, ssh) waits for the group while the other holds it, because the
// lock is on the group folder, not in a folder of the session.
TEST(GroupLockAcrossSessions, AProcessWithoutARuntimeFolderWaitsForTheGroup) {
  testkit::TempDir tmp;
  const std::string settings = tmp.file("stapelo.json");
  const std::string groupDir = tmp.file("Gruppen/Wachtfirmware");
  std::ofstream(settings) << R"({"StoragePath": ")" << tmp.file("Gruppen") << R"("})";
  const std::string archive = tmp.file(kStick);
  std::ofstream(archive) << std::string(100000, 'z');
  ASSERT_TRUE(makeDirs(groupDir));
  auto nanos = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };

  // The other process starts before this one takes the lock (a forked copy of a held mutex
  // would never be released) and pushes on the word.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  int fd = -1;
  const pid_t other = testkit::startChild(
      [&]() -> std::string {
        ::close(go[1]);
        char c = 0;
        if (::read(go[0], &c, 1) != 1) return "no word";
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("PULTWACHT_STAPELO_SETTINGS", settings.c_str(), 1);
        const Environment env = environmentFrom([](std::string_view name) -> std::optional<std::string> {
          const char* v = std::getenv(std::string(name).c_str());
          return v ? std::optional<std::string>(v) : std::nullopt;
        });
        Status pushed = pushToStapelo(stapeloPlace(env), archive, "2.2.1.1");
        return pushed ? std::to_string(nanos()) : pushed.error().Message;
      },
      fd);
  ASSERT_GT(other, 0);
  ::close(go[0]);

  // This process, in a session with its own runtime folder, holds the group.
  const Environment mine = environmentFrom([&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return tmp.path();
    if (name == "XDG_RUNTIME_DIR") return tmp.file("run");
    if (name == "PULTWACHT_STAPELO_SETTINGS") return settings;
    return std::nullopt;
  });
  Expected<std::string> dir = stapeloGroupDir(stapeloPlace(mine));
  ASSERT_TRUE(dir) << dir.error().Message;
  int64_t released = 0;
  {
    Expected<GroupLock> held = GroupLock::acquire(*dir);
    ASSERT_TRUE(held) << held.error().Message;
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(pathExists(joinPath(groupDir, kStick))) << "the other process wrote the group meanwhile";
    released = nanos();
  }
  const std::string report = testkit::finishChild(other, fd);
  ASSERT_TRUE(!report.empty() && std::isdigit(static_cast<unsigned char>(report[0]))) << report;
  EXPECT_GT(std::stoll(report), released);
  EXPECT_EQ(readFile(joinPath(groupDir, kStick)).value_or(""), std::string(100000, 'z'));
}

#endif

TEST_F(HandOffJobs, StapeloIsAvailableWhenItsGroupsFolderCanBeWorkedOut) {
  EXPECT_TRUE(handOff->available());
  (void)removeFile(t.env.StapeloSettings);
  EXPECT_FALSE(handOff->available());
}

}  // namespace
}  // namespace pultwacht
