/*
 * Reads the settings record against a temporary environment: the entry flags by creating files,
 * the Config fields by applying a change, and the Stapelo flag by swapping the hand-off. Each test
 * calls readSettings again after a change, since a record already read does not follow it.
 */
#include "app/settings_read.h"

#include <gtest/gtest.h>

#include "testsupport/app_fixture.h"
#include "util/atomic_write.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testing::TempDir;

class SettingsReadTest : public ::testing::Test {
 protected:
  // The order of these members matters: the config is made from the environment and the App from
  // both, and they are destroyed in reverse, so the App goes first.
  testing::TestEnvironment t;
  const std::string& home = t.home();
  std::unique_ptr<Config> cfg = testing::testConfig(t.env);
  App app{t.env, *cfg};
};

TEST_F(SettingsReadTest, ShortcutsAreReadFromTheirFiles) {
  Settings s = readSettings(app);
  EXPECT_FALSE(s.Desktop);
  EXPECT_FALSE(s.Autostart);
  // The folders have to exist before the files can be written into them.
  ASSERT_TRUE(makeDirs(home + "/Desktop"));
  ASSERT_TRUE(makeDirs(home + "/.config/autostart"));
  ASSERT_TRUE(writeFileAtomic(home + "/Desktop/pultwacht.desktop", "[Desktop Entry]\n", 0755));
  ASSERT_TRUE(
      writeFileAtomic(home + "/.config/autostart/pultwacht.desktop", "[Desktop Entry]\n", 0644));
  s = readSettings(app);
  EXPECT_TRUE(s.Desktop);
  EXPECT_TRUE(s.Autostart);
}

TEST_F(SettingsReadTest, ConfigFieldsAndJsonForm) {
  ASSERT_TRUE(cfg->apply([](ConfigData& d) {
    d.Enabled["viz_key"] = false;
    d.DownloadDir = "/srv/ma3";
    d.Vielfalto = true;
  }));
  Json j = toJson(readSettings(app));
  EXPECT_EQ(j["enabled"]["viz_key"], false);
  // Not touched by the change above, so it shows that the default survives.
  EXPECT_EQ(j["enabled"]["software"], true);
  EXPECT_EQ(j["downloadDir"], "/srv/ma3");
  EXPECT_EQ(j["stapelo"], false);
  EXPECT_EQ(j["vielfalto"], true);
  std::vector<std::string> keys;
  // Walks the object in its own order; a container sorted by key would put "autostart" first and
  // fail.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "downloadDir", "desktop", "autostart", "stapelo",
                                            "vielfalto", "stapeloAvailable"}));
}

TEST_F(SettingsReadTest, StapeloCountsAsSetUpWhenTheHandOffSaysSo) {
  EXPECT_FALSE(readSettings(app).StapeloOK) << "no hand-off: not set up";
  struct Fixed : HandOff {
    bool up;
    explicit Fixed(bool u) : up(u) {}
    std::string afterDownload(const std::string&, const std::string&, const std::optional<std::string>&) override {
      return {};
    }
    bool available() const override { return up; }
  };
  for (bool up : {true, false}) {
    // Replaces the previous hand-off on the same App, so the second pass shows that the answer is
    // asked for anew.
    app.setHandOff(std::make_shared<Fixed>(up));
    EXPECT_EQ(readSettings(app).StapeloOK, up);
  }
}

}  // namespace
}  // namespace pultwacht
