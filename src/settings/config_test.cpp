#include "settings/config.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/fake_vendor.h"
#ifndef _WIN32
#include "testsupport/in_child.h"
#endif
#include "testsupport/rooted_path.h"
#include "util/files.h"

namespace pultwacht {
namespace {

namespace fs = std::filesystem;
#ifndef _WIN32
using testkit::inChild;
#endif
using testkit::rooted;
using testkit::TempDir;
using Downloads = std::map<std::string, std::string>;

std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> kSettingsAndLock = {"einstellungen.json", "einstellungen.json.lock"};

class ConfigFile : public ::testing::Test {
 protected:
  TempDir home;
  ConfigPlace place = configPlace(home.file("cfg"), home.path());

  std::string folder() const { return home.file("cfg") + "/Pultwacht"; }
  void writeSettings(const std::string& bytes) {
    fs::create_directories(folder());
    std::ofstream(place.Path, std::ios::binary) << bytes;
  }
  std::string readSettings() const { return readFile(place.Path, Links::Follow).value_or("<unreadable>"); }
  // What a fresh process would find in the file.
  ConfigData onDisk() const { return Config::load(place)->snapshot(); }
};

TEST_F(ConfigFile, MissingFileGivesDefaultsAndMarksFirstRun) {
  auto cfg = Config::load(place);
  EXPECT_TRUE(cfg->isNew());
  EXPECT_EQ(cfg->place().Path, testkit::native(home.file("cfg") + "/Pultwacht/einstellungen.json"));
  ConfigData d = cfg->snapshot();
  EXPECT_EQ(d.DownloadDir, testkit::native(home.path() + "/Downloads/grandMA3"));
  EXPECT_EQ(d.Enabled.size(), 5u);
  for (auto& [key, on] : d.Enabled) EXPECT_TRUE(on) << key;
  EXPECT_TRUE(d.Downloaded.empty());
  EXPECT_FALSE(d.Stapelo);
  EXPECT_FALSE(d.Vielfalto);
  EXPECT_FALSE(cfg->stapeloOn());
  EXPECT_FALSE(cfg->vielfaltoOn());
  EXPECT_FALSE(pathExists(folder())) << "loading writes nothing";
}

TEST_F(ConfigFile, MergesMembersIntoTheDefaults) {
  writeSettings("\xEF\xBB\xBF{\"enabled\":{\"full\":false,\"retired_pkg\":true},\"download_dir\":\"" +
                rooted("/data/ma3") +
                "\",\"downloaded\":{\"software\":\"2.1.1.2\"},\"stapelo\":true,\"extra\":[1,2]}");
  auto cfg = Config::load(place);
  EXPECT_FALSE(cfg->isNew());
  ConfigData d = cfg->snapshot();
  EXPECT_FALSE(d.Enabled.at("full"));
  EXPECT_TRUE(d.Enabled.at("software"));
  EXPECT_TRUE(d.Enabled.at("viz_key")) << "keys missing from the file stay on";
  EXPECT_TRUE(d.Enabled.at("retired_pkg")) << "unknown keys are kept";
  EXPECT_EQ(d.DownloadDir, rooted("/data/ma3"));
  EXPECT_EQ(d.Downloaded.at("software"), "2.1.1.2");
  EXPECT_TRUE(d.Stapelo);
  EXPECT_TRUE(cfg->stapeloOn());
  EXPECT_FALSE(d.Vielfalto);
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
    auto cfg = Config::load(place);
    ConfigData d = cfg->snapshot();
    EXPECT_FALSE(cfg->isNew()) << content;
    EXPECT_EQ(d.DownloadDir, place.DefaultDownloadDir) << content;
    EXPECT_TRUE(d.Enabled.at("full")) << content;
    EXPECT_TRUE(d.Downloaded.empty()) << content;
    EXPECT_FALSE(d.Stapelo) << content;
  }
}

TEST_F(ConfigFile, EmptyOrNullMembersChangeNothing) {
  writeSettings("{\"download_dir\":\"\",\"downloaded\":null,\"enabled\":null,\"stapelo\":null}");
  ConfigData d = Config::load(place)->snapshot();
  EXPECT_EQ(d.DownloadDir, place.DefaultDownloadDir);
  EXPECT_TRUE(d.Downloaded.empty());
  EXPECT_EQ(d.Enabled.size(), 5u);
}

// A download folder that is not absolute would mean whatever the current folder is: the
// default is used, the refused value is kept for the view to name, the rest of the file
// still counts, and the next save writes the folder in use.
TEST_F(ConfigFile, ARelativeDownloadFolderInTheFileIsNotUsed) {
  for (const std::string dir :
       {"dl", "./Downloads/grandMA3", "~/Downloads", "../ma3", " /data/ma3", "C:ma3", "\\ma3"}) {
    SCOPED_TRACE(dir);
    writeSettings("{\"download_dir\":" + nlohmann::json(dir).dump() + ",\"stapelo\":true}");
    auto cfg = Config::load(place);
    ConfigData d = cfg->snapshot();
    EXPECT_EQ(d.DownloadDir, place.DefaultDownloadDir);
    EXPECT_EQ(d.RefusedDownloadDir, dir);
    EXPECT_TRUE(d.Stapelo);

    ASSERT_TRUE(cfg->recordDownload("software", "2.1"));
    EXPECT_EQ(cfg->snapshot().RefusedDownloadDir, "");
    EXPECT_EQ(cfg->snapshot().DownloadDir, place.DefaultDownloadDir);
    EXPECT_EQ(nlohmann::json::parse(readSettings())["download_dir"], place.DefaultDownloadDir);
    EXPECT_EQ(onDisk().RefusedDownloadDir, "");
  }
  // An absolute one is used as it is.
  writeSettings("{\"download_dir\":\"" + rooted("/data/ma3") + "\"}");
  EXPECT_EQ(onDisk().DownloadDir, rooted("/data/ma3"));
  EXPECT_EQ(onDisk().RefusedDownloadDir, "");
}

// A folder with a control character is damaged: with a NUL, the system would read the path
// only up to it and the download land in the folder before it, while every message named
// the whole text. On Windows a device name or a stream in the folder is damaged too. Such a
// folder is treated like a relative one: the default is used and the value kept for the view.
TEST_F(ConfigFile, ADamagedDownloadFolderInTheFileIsNotUsed) {
  std::vector<std::string> damaged = {rooted("/dl") + std::string(1, '\0') + "x", rooted("/dl\n"),
                                      rooted("/d\x01l"), rooted("/dl") + "\x7F"};
#ifdef _WIN32
  for (const char* windows : {"C:\\dl\\CON", "C:\\dl\\nul.txt\\x", "C:\\dl\\ads:stream", "\\\\.\\C:\\dl"})
    damaged.emplace_back(windows);
#endif
  for (const std::string& dir : damaged) {
    SCOPED_TRACE(nlohmann::json(dir).dump());
    writeSettings("{\"download_dir\":" + nlohmann::json(dir).dump() + ",\"stapelo\":true}");
    ConfigData d = onDisk();
    EXPECT_EQ(d.DownloadDir, place.DefaultDownloadDir);
    EXPECT_EQ(d.RefusedDownloadDir, dir);
    EXPECT_TRUE(d.Stapelo);
  }
  // A folder that is fine after one that was not: the later one counts.
  ConfigData d = defaultConfigData(place.DefaultDownloadDir);
  const std::string withNul = nlohmann::json{{"download_dir", rooted("/a") + std::string(1, '\0')}}.dump();
  ASSERT_NE(withNul.find("\\u0000"), std::string::npos);
  ASSERT_TRUE(mergeConfigText(withNul, d));
  EXPECT_EQ(d.DownloadDir, place.DefaultDownloadDir);
  ASSERT_TRUE(mergeConfigText(nlohmann::json{{"download_dir", rooted("/b")}}.dump(), d));
  EXPECT_EQ(d.DownloadDir, rooted("/b"));
  EXPECT_EQ(d.RefusedDownloadDir, "");
}

TEST_F(ConfigFile, UnreadableFileGivesDefaultsWithoutFirstRun) {
  fs::create_directories(place.Path);  // a folder where the file should be
  auto cfg = Config::load(place);
  EXPECT_FALSE(cfg->isNew());
  EXPECT_EQ(cfg->snapshot().Enabled.size(), 5u);
  EXPECT_FALSE(cfg->recordDownload("software", "2.2.1.1"));
  EXPECT_TRUE(fs::is_directory(place.Path)) << "what could not be read is not replaced";
}

TEST_F(ConfigFile, SavesTheExactFileFormat) {
  auto cfg = Config::load(place);
  ASSERT_TRUE(cfg->apply([](ConfigData& d) {
    d.DownloadDir = rooted("/srv/<ma3> & co");
    d.Downloaded = {{"software", "2.2.1.1"}, {"full", "2.1.1.2"}};
    d.Enabled["full"] = false;
    d.Vielfalto = true;
  }));
  const std::string expected =
      "{\n"
      "  \"enabled\": {\n"
      "    \"full\": false,\n"
      "    \"onpc_mac\": true,\n"
      "    \"onpc_win\": true,\n"
      "    \"software\": true,\n"
      "    \"viz_key\": true\n"
      "  },\n"
      "  \"download_dir\": \"" +
      rooted("/srv/\\u003cma3\\u003e \\u0026 co") +
      "\",\n"
      "  \"downloaded\": {\n"
      "    \"full\": \"2.1.1.2\",\n"
      "    \"software\": \"2.2.1.1\"\n"
      "  },\n"
      "  \"stapelo\": false,\n"
      "  \"vielfalto\": true\n"
      "}";
  EXPECT_EQ(readSettings(), expected);
  EXPECT_EQ(serializeConfig(cfg->snapshot()), expected);
  ASSERT_TRUE(cfg->apply([](ConfigData&) {}));
  EXPECT_EQ(readSettings(), expected) << "saving twice writes the same bytes";
  EXPECT_EQ(entriesOf(folder()), kSettingsAndLock) << "no temporary file is left behind";

  ConfigData again = onDisk();
  EXPECT_EQ(again.DownloadDir, rooted("/srv/<ma3> & co"));
  EXPECT_EQ(again.Downloaded, cfg->snapshot().Downloaded);
  EXPECT_FALSE(again.Enabled.at("full"));
  EXPECT_TRUE(again.Vielfalto);
}

// The writer builds the text entry by entry; it must be byte for byte what a whole-document
// dump gives, also for the strings that need escaping or replacing.
TEST(SerializeConfig, MatchesAWholeDocumentDump) {
  const std::string tricky[] = {
      "",
      "\xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x9F",  // UTF-8 stays as it is
      std::string("\x01\x1f\x7f\b\f\n\r\t", 8),
      std::string("nul\0inside", 10),
      "quote\" back\\slash /",
      "\xff\xfe broken",  // invalid UTF-8 is replaced
      "cut \xE2\x82",
      "<script>&amp;</script>",
      "\xF0\x9F\x98\x80 \xE2\x80\xA8",
  };
  const size_t n = std::size(tricky);
  ConfigData d = defaultConfigData("C:\\Users\\\"x\"\n<&>");
  d.Stapelo = true;
  for (size_t i = 0; i < n; ++i) {
    d.Downloaded[tricky[i]] = tricky[(i + 1) % n];
    d.Enabled[tricky[i]] = i % 2 == 0;
  }

  nlohmann::ordered_json doc;
  doc["enabled"] = nlohmann::ordered_json::object();
  for (auto& [k, v] : d.Enabled) doc["enabled"][k] = v;
  doc["download_dir"] = d.DownloadDir;
  doc["downloaded"] = nlohmann::ordered_json::object();
  for (auto& [k, v] : d.Downloaded) doc["downloaded"][k] = v;
  doc["stapelo"] = d.Stapelo;
  doc["vielfalto"] = d.Vielfalto;
  std::string reference;
  for (char c : doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) {
    if (c == '<')
      reference += "\\u003c";
    else if (c == '>')
      reference += "\\u003e";
    else if (c == '&')
      reference += "\\u0026";
    else
      reference += c;
  }
  EXPECT_EQ(serializeConfig(d), reference);
}

TEST_F(ConfigFile, EmptyHistoryIsWrittenAsAnEmptyObject) {
  auto cfg = Config::load(place);
  ASSERT_TRUE(cfg->apply([](ConfigData&) {}));
  EXPECT_NE(readSettings().find("\"downloaded\": {},"), std::string::npos) << readSettings();
}

TEST_F(ConfigFile, SaveFailsWhenTheFolderCannotBeMade) {
  std::ofstream(home.file("cfg")) << "a file, not a folder";
  auto cfg = Config::load(place);
  auto s = cfg->recordDownload("software", "2.2.1.1");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
  EXPECT_TRUE(s.error().Message.starts_with("Ordner kann nicht angelegt werden: ")) << s.error().Message;
  EXPECT_EQ(cfg->snapshot().Downloaded.at("software"), "2.2.1.1") << "the change holds for this run";
}

#ifndef _WIN32  // a Linux mechanism: a forked child
// A write that fails half-way (here: the file size limit of a child process) must leave the
// previous file and no temporary file.
TEST_F(ConfigFile, FailedSaveKeepsThePreviousFile) {
  auto cfg = Config::load(place);
  ASSERT_TRUE(cfg->recordDownload("software", "2.0.0"));
  const std::string before = readSettings();

  const std::string report = inChild([&] {
    const rlimit small{4096, 4096};
    ::signal(SIGXFSZ, SIG_IGN);
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return std::string("setrlimit failed");
    auto child = Config::load(place);
    Status s = child->apply([](ConfigData& d) {
      for (int i = 0; i < 2000; ++i) d.Downloaded["paket-" + std::to_string(i)] = "1.0";
    });
    if (s) return std::string("saved");
    return "code=" + std::to_string(s.error().Code) +
           " in memory=" + std::to_string(child->snapshot().Downloaded.size());
  });
  EXPECT_EQ(report, "code=" + std::to_string(EFBIG) + " in memory=2001");
  EXPECT_EQ(readSettings(), before);
  EXPECT_EQ(entriesOf(folder()), kSettingsAndLock);
}
#endif

TEST(ConfigFolders, BelowTheGivenFoldersAndNeverRelative) {
  ConfigPlace known = configPlace(rooted("/home/ma/.config/"), rooted("/home/ma"));
  EXPECT_EQ(known.Path, testkit::native(rooted("/home/ma/.config/Pultwacht/einstellungen.json")));
  EXPECT_EQ(known.DefaultDownloadDir, testkit::native(rooted("/home/ma/Downloads/grandMA3")));
  for (const char* unknown : {"", "relativ", "~", "C:relativ", "\\ma"}) {
    SCOPED_TRACE(unknown);
    ConfigPlace none = configPlace(unknown, unknown);
    EXPECT_EQ(none.Path, "");
    EXPECT_EQ(none.DefaultDownloadDir, "");
  }
}

// Without a settings folder the store keeps its settings in memory; a save fails with a
// German reason and writes nothing anywhere, the current folder included.
TEST(ConfigFolders, WithoutAFolderNothingIsWritten) {
  testkit::TempDir cwd;
  const std::string was = std::filesystem::current_path().string();
  std::filesystem::current_path(cwd.path());
  auto cfg = Config::load(configPlace("", ""));
  EXPECT_EQ(cfg->snapshot().DownloadDir, "");
  Status saved = cfg->recordDownload("software", "2.1");
  std::filesystem::current_path(was);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().Message.find("HOME"), std::string::npos) << saved.error().Message;
  EXPECT_EQ(cfg->snapshot().Downloaded.at("software"), "2.1");
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST_F(ConfigFile, SnapshotIsACopy) {
  auto cfg = Config::load(place);
  ConfigData snap = cfg->snapshot();
  snap.Enabled["software"] = false;
  snap.Downloaded["software"] = "1.0.0";
  EXPECT_TRUE(cfg->snapshot().Enabled.at("software"));
  EXPECT_TRUE(cfg->snapshot().Downloaded.empty());
}

// Each store stands for a process of its own: none may write back a stale picture of the
// file over the other's changes.
TEST_F(ConfigFile, TwoStoresKeepEachOthersChanges) {
  auto a = Config::load(place);
  auto b = Config::load(place);
  ASSERT_TRUE(a->recordDownload("software", "2.2.1.1"));
  ASSERT_TRUE(b->recordDownload("full", "2.1.1.2"));
  ASSERT_TRUE(b->apply([](ConfigData& d) { d.Stapelo = true; }));
  ASSERT_TRUE(a->recordDownload("onpc_win", "2.2.1.0"));

  const Downloads all = {{"full", "2.1.1.2"}, {"onpc_win", "2.2.1.0"}, {"software", "2.2.1.1"}};
  ConfigData disk = onDisk();
  EXPECT_EQ(disk.Downloaded, all);
  EXPECT_TRUE(disk.Stapelo) << "a's save kept b's setting";
  EXPECT_EQ(a->snapshot().Downloaded, all) << "memory becomes what was written";
  EXPECT_TRUE(a->stapeloOn());

  ASSERT_TRUE(a->resetHistory());
  ASSERT_TRUE(b->recordDownload("viz_key", "1.0"));
  EXPECT_EQ(onDisk().Downloaded, (Downloads{{"viz_key", "1.0"}})) << "b did not bring back what a reset";
}

TEST_F(ConfigFile, ThreadsOfOneStoreKeepEveryRecord) {
  auto cfg = Config::load(place);
  constexpr int kThreads = 4, kRecords = 15;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        if (!cfg->recordDownload("t" + std::to_string(t) + "-" + std::to_string(i), std::to_string(i)))
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  ConfigData disk = onDisk();
  EXPECT_EQ(disk.Downloaded.size(), size_t{kThreads * kRecords});
  EXPECT_EQ(disk.Downloaded, cfg->snapshot().Downloaded);
}

#ifndef _WIN32  // a Linux mechanism: a forked child
// Several processes (a download from the command line beside another, or beside the
// window) record at the same time; every record must be in the file afterwards.
TEST_F(ConfigFile, ProcessesRecordingAtOnceKeepEveryRecord) {
  constexpr int kProcesses = 4, kRecords = 25;
  auto key = [](int p, int i) { return "p" + std::to_string(p) + "-" + std::to_string(i); };
  std::vector<std::pair<pid_t, int>> children;
  for (int p = 0; p < kProcesses; ++p) {
    int fd = -1;
    pid_t pid = testkit::startChild(
        [&, p] {
          auto cfg = Config::load(place);
          int failed = 0;
          for (int i = 0; i < kRecords; ++i) {
            if (!cfg->recordDownload(key(p, i), "2." + std::to_string(i))) ++failed;
          }
          return "failed=" + std::to_string(failed);
        },
        fd, 120);
    children.emplace_back(pid, fd);
  }
  for (auto [pid, fd] : children) EXPECT_EQ(testkit::finishChild(pid, fd), "failed=0");

  ConfigData disk = onDisk();
  std::vector<std::string> missing;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kRecords; ++i) {
      auto it = disk.Downloaded.find(key(p, i));
      if (it == disk.Downloaded.end() || it->second != "2." + std::to_string(i)) missing.push_back(key(p, i));
    }
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " records lost, the first: " << missing.front();
  EXPECT_EQ(entriesOf(folder()), kSettingsAndLock) << "no temporary file is left behind";
}
#endif

TEST_F(ConfigFile, FailedChangeHoldsAndIsWrittenByTheNextSave) {
  auto a = Config::load(place);
  ASSERT_TRUE(a->isNew());
  fs::create_directories(place.Path + ".lock");  // the lock file cannot be opened
  Status s = a->recordDownload("software", "2.2.1.1");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Kind, ErrorKind::FileSystem);
  EXPECT_TRUE(
      s.error().Message.starts_with("Sperrdatei kann nicht benutzt werden: " + place.Path + ".lock: "))
      << s.error().Message;
  EXPECT_EQ(a->snapshot().Downloaded, (Downloads{{"software", "2.2.1.1"}}))
      << "the change holds for this run";
  EXPECT_TRUE(a->isNew()) << "only a successful change clears the first-run mark";
  EXPECT_FALSE(pathExists(place.Path));

  fs::remove(place.Path + ".lock");
  auto b = Config::load(place);
  ASSERT_TRUE(b->recordDownload("full", "2.1.1.2"));
  ASSERT_TRUE(a->apply([](ConfigData& d) { d.Vielfalto = true; }));
  EXPECT_FALSE(a->isNew());
  ConfigData disk = onDisk();
  EXPECT_EQ(disk.Downloaded, (Downloads{{"full", "2.1.1.2"}, {"software", "2.2.1.1"}}))
      << "the pending change was written, b's record kept";
  EXPECT_TRUE(disk.Vielfalto);

  // Written once, the change is no longer pending: a later save of `a` does not bring it back.
  ASSERT_TRUE(b->resetHistory());
  ASSERT_TRUE(a->apply([](ConfigData&) {}));
  EXPECT_TRUE(onDisk().Downloaded.empty());
}

#ifndef _WIN32  // FIFOs and links made the Linux way
TEST_F(ConfigFile, FifoAtTheSettingsPlaceIsNotWaitedFor) {
  fs::create_directories(folder());
  ASSERT_EQ(::mkfifo(place.Path.c_str(), 0600), 0);
  const std::string report = inChild(
      [&] {
        auto cfg = Config::load(place);
        return std::string(cfg->isNew() ? "new" : "old") + " " + cfg->snapshot().DownloadDir;
      },
      10);
  EXPECT_EQ(report, "old " + place.DefaultDownloadDir);

  // A save does not replace what it could not read, and does not wait for it either.
  const std::string saved = inChild(
      [&] {
        auto cfg = Config::load(place);
        Status s = cfg->recordDownload("software", "2.2.1.1");
        return s ? std::string("saved") : "code=" + std::to_string(s.error().Code);
      },
      10);
  EXPECT_EQ(saved, "code=" + std::to_string(EINVAL));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(place.Path)));
}
#endif

TEST_F(ConfigFile, TooLargeFileGivesDefaultsAndIsNotReplaced) {
  const std::string big = "{\"download_dir\": \"/x\", \"pad\": \"" + std::string(kReadFileLimit, 'a') + "\"}";
  writeSettings(big);
  auto cfg = Config::load(place);
  EXPECT_FALSE(cfg->isNew());
  EXPECT_EQ(cfg->snapshot().DownloadDir, place.DefaultDownloadDir);
  Status s = cfg->recordDownload("software", "2.2.1.1");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Code, EFBIG);
  EXPECT_EQ(fs::file_size(place.Path), big.size());
}

#ifndef _WIN32  // FIFOs and links made the Linux way
// Dotfile managers keep the file elsewhere and link it into place: the link must survive a
// save and its target must get the new content.
TEST_F(ConfigFile, LinkedSettingsFileIsWrittenThrough) {
  fs::create_directories(folder());
  fs::create_directories(home.file("dotfiles"));
  const std::string target = home.file("dotfiles/pultwacht.json");
  std::ofstream(target, std::ios::binary) << "{\"downloaded\": {\"full\": \"2.0\"}}";
  const fs::path link = "../../dotfiles/pultwacht.json";  // relative to the link's folder
  fs::create_symlink(link, place.Path);

  auto cfg = Config::load(place);
  EXPECT_EQ(cfg->snapshot().Downloaded, (Downloads{{"full", "2.0"}})) << "read through the link";
  ASSERT_TRUE(cfg->recordDownload("software", "2.2.1.1"));

  ASSERT_TRUE(fs::is_symlink(place.Path));
  EXPECT_EQ(fs::read_symlink(place.Path), link);
  EXPECT_EQ(readFile(target).value_or("?"), serializeConfig(cfg->snapshot()));
  EXPECT_EQ(onDisk().Downloaded, (Downloads{{"full", "2.0"}, {"software", "2.2.1.1"}}));
  EXPECT_EQ(entriesOf(home.file("dotfiles")), std::vector<std::string>{"pultwacht.json"});
  EXPECT_EQ(entriesOf(folder()), kSettingsAndLock);
}
#endif

TEST_F(ConfigFile, LargeHistoryRoundTrips) {
  Downloads big;
  for (int i = 0; i < 200000; ++i) big["paket-" + std::to_string(i)] = "2." + std::to_string(i % 97) + ".0";
  auto cfg = Config::load(place);
  ASSERT_TRUE(cfg->apply([&](ConfigData& d) { d.Downloaded = big; }));
  // The second save reads the large file back and merges it before writing.
  ASSERT_TRUE(cfg->recordDownload("software", "9.9"));
  big["software"] = "9.9";

  ConfigData disk = onDisk();
  EXPECT_EQ(disk.Downloaded.size(), big.size());
  EXPECT_TRUE(disk.Downloaded == big);
  EXPECT_TRUE(cfg->snapshot().Downloaded == big);
  EXPECT_EQ(readSettings(), serializeConfig(disk));
}

// A hand-edited file with one typo yields the defaults, but its bytes are kept beside it
// before a save replaces it; an earlier copy is never overwritten.
TEST_F(ConfigFile, DamagedFileIsKeptBesideBeforeItIsReplaced) {
  const std::string typo = "{\"downloaded\": {\"full\": \"2.1.1.2\",}}";
  writeSettings(typo);
  auto cfg = Config::load(place);
  EXPECT_TRUE(cfg->snapshot().Downloaded.empty());
  EXPECT_FALSE(pathExists(place.Path + ".defekt")) << "loading alone changes nothing";

  ASSERT_TRUE(cfg->recordDownload("software", "2.2.1.1"));
  EXPECT_EQ(readFile(place.Path + ".defekt").value_or("?"), typo);
  EXPECT_EQ(onDisk().Downloaded, (Downloads{{"software", "2.2.1.1"}}));

  const std::string mistyped = "{\"stapelo\": \"yes\"}";
  writeSettings(mistyped);
  ASSERT_TRUE(cfg->recordDownload("full", "2.1.1.2"));
  EXPECT_EQ(readFile(place.Path + ".defekt").value_or("?"), typo);
  EXPECT_EQ(readFile(place.Path + ".defekt-2").value_or("?"), mistyped);
  EXPECT_EQ(onDisk().Downloaded, (Downloads{{"full", "2.1.1.2"}})) << "the damaged file counted as defaults";
  EXPECT_EQ(cfg->snapshot().Downloaded, (Downloads{{"full", "2.1.1.2"}}));
}

}  // namespace
}  // namespace pultwacht
