/*
 * Builds a temporary installation for each test and swaps the hand-off's waiting and hashing for
 * versions that record their calls, so a test can check the pauses requested and the files hashed.
 */
#include "stapelo/test_fixture.h"

#include <algorithm>
#include <filesystem>

namespace pultwacht::testkit {

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty list instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

StapeloTest::StapeloTest() {
  EXPECT_TRUE(makeDirs(tmp.file("stapelo-config")));
  EXPECT_TRUE(makeDirs(downloads));
  settingsText("{\"StoragePath\": \"" + groups + "\"}");
  place.SettingsPath = settings;
  place.DocumentsDir = documents;
  place.Pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
  place.Hash = [this](const std::string& path) {
    // Keeps only the name after the last slash; without one, npos + 1 wraps to 0 and the whole
    // path is kept.
    hashed.push_back(path.substr(path.rfind('/') + 1));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) hashedBytes += st.st_size;
    return fileSHA256(path);
  };
}

std::string StapeloTest::download(const std::string& version, size_t size) {
  const std::string path = downloads + "/" + stickName(version);
  writeBytes(path, archiveBytes(version, size));
  return path;
}

std::vector<std::string> StapeloTest::indexedFiles() const {
  std::vector<std::string> files;
  for (const WfVersion& v : index().Versions) files.push_back(v.File);
  return files;
}

}  // namespace pultwacht::testkit
