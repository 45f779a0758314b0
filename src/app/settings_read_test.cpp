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
  testing::TestEnvironment t;
  const std::string& home = t.home();
  std::unique_ptr<Config> cfg = testing::testConfig(t.env);
  App app{t.env, *cfg};
};

TEST_F(SettingsReadTest, ShortcutsAreReadFromTheirFiles) {
  Settings s = readSettings(app);
  EXPECT_FALSE(s.Desktop);
  EXPECT_FALSE(s.Autostart);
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
  EXPECT_EQ(j["enabled"]["software"], true);
  EXPECT_EQ(j["downloadDir"], "/srv/ma3");
  EXPECT_EQ(j["stapelo"], false);
  EXPECT_EQ(j["vielfalto"], true);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"enabled", "downloadDir", "desktop", "autostart", "stapelo",
                                            "vielfalto", "stapeloAvailable"}));
}

TEST_F(SettingsReadTest, StapeloCountsAsSetUpWhenItsSettingsAreReadable) {
  struct Case {
    const char* content;  // nullptr: no file
    bool available;
  };
  const Case cases[] = {
      {nullptr, false},
      {"{\"StoragePath\": \"/srv/gruppen\"}", true},
      {"\xEF\xBB\xBF{\"storagepath\": \"\"}", true},  // BOM skipped; empty path means the default folder
      {"{kaputt", false},
      {"[1]", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("stapelo.json");
    t.env.StapeloSettings = path;
    if (c.content) {
      ASSERT_TRUE(writeFileAtomic(path, c.content, 0644));
    }
    EXPECT_EQ(readSettings(app).StapeloOK, c.available) << (c.content ? c.content : "(none)");
  }
  // Without the override the file is looked for in Stapelo's own config folder.
  t.env.StapeloSettings.clear();
  EXPECT_EQ(stapeloSettingsPath(t.env), home + "/.config/Stapelo/einstellungen.json");
  ASSERT_TRUE(makeDirs(home + "/.config/Stapelo"));
  ASSERT_TRUE(writeFileAtomic(stapeloSettingsPath(t.env), "{}", 0644));
  EXPECT_TRUE(readSettings(app).StapeloOK);
}

}  // namespace
}  // namespace pultwacht
