#include "settings/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class ConfigFile : public ::testing::Test {
 protected:
  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path().c_str()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", home.file("cfg").c_str()};

  void writeSettings(const std::string& bytes) {
    std::filesystem::create_directories(configDir());
    std::ofstream(configPath(), std::ios::binary) << bytes;
  }
  std::string readSettings() { return readFile(configPath()).value_or("<unreadable>"); }
};

TEST_F(ConfigFile, MissingFileGivesDefaultsAndMarksFirstRun) {
  auto cfg = loadConfig();
  EXPECT_TRUE(cfg->isNew);
  EXPECT_EQ(configPath(), home.file("cfg") + "/Pultwacht/einstellungen.json");
  EXPECT_EQ(cfg->DownloadDir, home.path() + "/Downloads/grandMA3");
  EXPECT_EQ(cfg->Enabled.size(), 5u);
  for (auto& [key, on] : cfg->Enabled) EXPECT_TRUE(on) << key;
  EXPECT_TRUE(cfg->Downloaded.empty());
  EXPECT_FALSE(cfg->Stapelo);
  EXPECT_FALSE(cfg->Vielfalto);
}

TEST_F(ConfigFile, MergesMembersIntoTheDefaults) {
  writeSettings(
      "\xEF\xBB\xBF{\"enabled\":{\"full\":false,\"retired_pkg\":true},\"download_dir\":\"/data/ma3\","
      "\"downloaded\":{\"software\":\"2.1.1.2\"},\"stapelo\":true,\"extra\":[1,2]}");
  auto cfg = loadConfig();
  EXPECT_FALSE(cfg->isNew);
  EXPECT_FALSE(cfg->Enabled.at("full"));
  EXPECT_TRUE(cfg->Enabled.at("software"));
  EXPECT_TRUE(cfg->Enabled.at("viz_key")) << "keys missing from the file stay on";
  EXPECT_TRUE(cfg->Enabled.at("retired_pkg")) << "unknown keys are kept";
  EXPECT_EQ(cfg->DownloadDir, "/data/ma3");
  EXPECT_EQ(cfg->Downloaded.at("software"), "2.1.1.2");
  EXPECT_TRUE(cfg->Stapelo);
  EXPECT_FALSE(cfg->Vielfalto);
}

TEST_F(ConfigFile, DamagedOrMistypedFilesGiveFullDefaults) {
  const char* bad[] = {
      "\xEF\xBB\xBF",                                        // the mark alone
      "{\"enabled\":\"software\",\"download_dir\":\"/x\"}",  // wrong type, other member fine
      "{\"download_dir\":42}",
      "{\"downloaded\":{\"software\":2}}",
      "{\"stapelo\":\"yes\"}",
      "[1,2,3]",
      "{\"enabled\":{\"full\":false}",  // cut short
      "\xff\xfe{}",
  };
  for (const char* content : bad) {
    writeSettings(content);
    auto cfg = loadConfig();
    EXPECT_FALSE(cfg->isNew) << content;
    EXPECT_EQ(cfg->DownloadDir, defaultDownloadDir()) << content;
    EXPECT_TRUE(cfg->Enabled.at("full")) << content;
    EXPECT_TRUE(cfg->Downloaded.empty()) << content;
    EXPECT_FALSE(cfg->Stapelo) << content;
  }
}

TEST_F(ConfigFile, EmptyOrNullMembersChangeNothing) {
  writeSettings("{\"download_dir\":\"\",\"downloaded\":null,\"enabled\":null,\"stapelo\":null}");
  auto cfg = loadConfig();
  EXPECT_EQ(cfg->DownloadDir, defaultDownloadDir());
  EXPECT_TRUE(cfg->Downloaded.empty());
  EXPECT_EQ(cfg->Enabled.size(), 5u);
}

TEST_F(ConfigFile, UnreadableFileGivesDefaultsWithoutFirstRun) {
  std::filesystem::create_directories(configPath());  // a folder where the file should be
  auto cfg = loadConfig();
  EXPECT_FALSE(cfg->isNew);
  EXPECT_EQ(cfg->Enabled.size(), 5u);
}

TEST_F(ConfigFile, SavesTheExactFileFormat) {
  auto cfg = loadConfig();
  cfg->DownloadDir = "/srv/<ma3> & co";
  cfg->Downloaded = {{"software", "2.2.1.1"}, {"full", "2.1.1.2"}};
  cfg->Enabled["full"] = false;
  cfg->Vielfalto = true;
  ASSERT_TRUE(cfg->Save());
  const std::string expected =
      "{\n"
      "  \"enabled\": {\n"
      "    \"full\": false,\n"
      "    \"onpc_mac\": true,\n"
      "    \"onpc_win\": true,\n"
      "    \"software\": true,\n"
      "    \"viz_key\": true\n"
      "  },\n"
      "  \"download_dir\": \"/srv/\\u003cma3\\u003e \\u0026 co\",\n"
      "  \"downloaded\": {\n"
      "    \"full\": \"2.1.1.2\",\n"
      "    \"software\": \"2.2.1.1\"\n"
      "  },\n"
      "  \"stapelo\": false,\n"
      "  \"vielfalto\": true\n"
      "}";
  EXPECT_EQ(readSettings(), expected);
  ASSERT_TRUE(cfg->Save());
  EXPECT_EQ(readSettings(), expected) << "saving twice writes the same bytes";
  EXPECT_FALSE(pathExists(configPath() + ".tmp"));

  auto again = loadConfig();
  EXPECT_EQ(again->DownloadDir, "/srv/<ma3> & co");
  EXPECT_EQ(again->Downloaded, cfg->Downloaded);
  EXPECT_FALSE(again->Enabled.at("full"));
  EXPECT_TRUE(again->Vielfalto);
}

TEST_F(ConfigFile, EmptyHistoryIsWrittenAsAnEmptyObject) {
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg->Save());
  EXPECT_NE(readSettings().find("\"downloaded\": {},"), std::string::npos) << readSettings();
}

TEST_F(ConfigFile, SaveFailsWhenTheFolderCannotBeMade) {
  std::ofstream(home.file("cfg")) << "a file, not a folder";
  auto cfg = loadConfig();
  auto s = cfg->Save();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
}

TEST_F(ConfigFile, FailedSaveKeepsThePreviousFile) {
  auto cfg = loadConfig();
  cfg->Downloaded["software"] = "2.0.0";
  ASSERT_TRUE(cfg->Save());
  std::string before = readSettings();
  // A folder in the way of the temporary file makes the write fail before the rename.
  std::filesystem::create_directories(configPath() + ".tmp/blocker");
  cfg->Downloaded["software"] = "2.2.1.1";
  EXPECT_FALSE(cfg->Save());
  EXPECT_EQ(readSettings(), before);
}

TEST(ConfigFolders, RelativeWhenNoBaseFolderIsKnown) {
  ScopedEnv home("HOME", nullptr);
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(configPath(), "Pultwacht/einstellungen.json");
  EXPECT_EQ(defaultDownloadDir(), "Downloads/grandMA3");
}

TEST(ConfigCopy, IsASnapshot) {
  auto cfg = defaultConfig();
  ConfigSnapshot snap = cfg->Copy();
  snap.Enabled["software"] = false;
  snap.Downloaded["software"] = "1.0.0";
  EXPECT_TRUE(cfg->Enabled.at("software"));
  EXPECT_TRUE(cfg->Downloaded.empty());
}

}  // namespace
}  // namespace pultwacht
