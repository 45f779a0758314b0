// Test support for the Stapelo hand-off: a throw-away Stapelo installation (settings file,
// groups folder, download folder, our lock folder) and small looks at its files; the
// files themselves are written and read with testsupport/test_files.h.
//
// One fixture per test, used from the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "stapelo/stapelo.h"
#include "testsupport/fake_vendor.h"
#include "testsupport/test_files.h"
#include "util/file_system.h"
#include "util/files.h"
#include "util/sha256.h"

namespace pultwacht::testkit {

// SHA-256 in one call, beside the streaming code under test (util/sha256_test.cpp holds the
// digest itself to the published vectors).
inline std::string sha256Of(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

// Bytes that differ from version to version and from position to position.
inline std::string archiveBytes(const std::string& version, size_t size) {
  std::string bytes(size, '\0');
  uint32_t x = 2166136261u;
  for (char c : version) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 23);
  }
  return bytes;
}

inline std::string stickName(const std::string& version) {
  return "grandMA3_stick_v" + version + ".zip";
}

// What stands at the name itself (a link not followed), through the file seam.
inline FileId idOf(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::No);
  return facts && facts->Type != FileType::Missing ? facts->Id : FileId{};
}

inline bool isLink(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::No);
  return facts && facts->Type == FileType::Link;
}

inline bool exists(const std::string& path) {
  Expected<FileFacts> facts = examine(path, Follow::No);
  return facts && facts->Type != FileType::Missing;
}

// Names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder);

class StapeloTest : public ::testing::Test {
 protected:
  StapeloTest();

  // A download of `version` with `size` bytes in the download folder; its path.
  std::string download(const std::string& version, size_t size = 4096);
  // Stapelo's settings file with this content.
  void settingsText(const std::string& text) { writeBytes(settings, text); }

  WfIndex index() const { return readIndex(group); }
  std::string indexText() const { return readBytes(group + "/" + kIndexFileName); }
  std::vector<std::string> indexedFiles() const;

  TempDir tmp;
  const std::string settings = tmp.file("stapelo-config/einstellungen.json");
  const std::string groups = tmp.file("Gruppen");
  const std::string group = groups + "/Wachtfirmware";
  const std::string vielfalto = groups + "/Vielfalto";
  const std::string downloads = tmp.file("downloads");
  const std::string documents = tmp.file("Dokumente");
  StapeloPlace place;
  std::vector<std::chrono::milliseconds> pauses;
  // Paths the hasher was asked for, and the bytes they held.
  std::vector<std::string> hashed;
  int64_t hashedBytes = 0;
};

}  // namespace pultwacht::testkit
