#include "stapelo/stapelo_hand_off.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "download/job_fixture.h"
#include "download/jobs.h"
#include "stick/stick_job.h"
#include "util/files.h"
#include "util/json_file.h"

namespace pultwacht {
namespace {

constexpr const char* kStick = "grandMA3_stick_v2.2.1.1.zip";

// Downloads against the fake site, with a Stapelo whose groups folder is in the test's home.
class HandOffJobs : public testing::JobFixture {
 protected:
  void SetUp() override {
    JobFixture::SetUp();
    t.env.StapeloSettings = t.home() + "/stapelo.json";
    std::ofstream(t.env.StapeloSettings) << R"({"StoragePath": ")" << groups << R"("})";
    app.setHandOff(std::make_shared<StapeloHandOff>(app, stapeloPlace(t.env)));
  }
  void options(bool stapelo, bool vielfalto) {
    ASSERT_TRUE(cfg->apply([=](ConfigData& d) {
      d.Stapelo = stapelo;
      d.Vielfalto = vielfalto;
    }));
  }
  std::string group() const { return groups + "/Wachtfirmware"; }

  const std::string groups = t.home() + "/Gruppen";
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
  EXPECT_EQ(readFile(joinPath(group(), kStick)).value_or("-"), readFile(joinPath(downloads(), kStick)).value_or(""));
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

TEST_F(HandOffJobs, AFailedHandOffIsReportedWhileTheDownloadCounts) {
  options(true, false);
  // A file where the groups folder should be: the group cannot be made.
  std::ofstream(groups) << "im Weg";
  checkNow();
  ASSERT_TRUE(download(app, {"software"}));
  Json done = waitDone();
  ASSERT_EQ(done["errors"].size(), 1u) << done;
  EXPECT_EQ(done["errors"][0].get<std::string>().rfind("Stapelo: ", 0), 0u) << done["errors"][0];
  EXPECT_EQ(downloaded().at("software"), "2.2.1.1");
  EXPECT_TRUE(pathExists(joinPath(downloads(), kStick)));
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

TEST(StapeloPlaceOf, FollowsTheEnvironment) {
  Environment env;
  env.Dirs.Config = "/home/a/.config";
  env.Dirs.Documents = "/home/a/Dokumente";
  env.Dirs.Runtime = "/run/user/1000";
  StapeloPlace place = stapeloPlace(env);
  EXPECT_EQ(place.SettingsPath, "/home/a/.config/Stapelo/einstellungen.json");
  EXPECT_EQ(place.DocumentsDir, "/home/a/Dokumente");
  EXPECT_EQ(place.LockDir, "/run/user/1000");
  env.StapeloSettings = "/srv/stapelo.json";
  EXPECT_EQ(stapeloPlace(env).SettingsPath, "/srv/stapelo.json");
}

TEST_F(HandOffJobs, StapeloIsAvailableWhenItsGroupsFolderCanBeWorkedOut) {
  EXPECT_TRUE(app.handOffAvailable());
  (void)removeFile(t.env.StapeloSettings);
  EXPECT_FALSE(app.handOffAvailable());
}

}  // namespace
}  // namespace pultwacht
