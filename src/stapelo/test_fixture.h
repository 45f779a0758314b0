// Test support for the Stapelo hand-off: a throw-away Stapelo installation (settings file,
// groups folder, download folder, our lock folder) and small file helpers.
//
// One fixture per test, used from the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stapelo/stapelo.h"
#include "testsupport/fake_vendor.h"
#include "util/files.h"

namespace pultwacht::testkit {

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// SHA-256 in one call, independent of the streaming code under test.
inline std::string sha256Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 0xF]);
  }
  return out;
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

inline ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline bool isLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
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
  std::string indexText() const { return slurp(group + "/" + kIndexFileName); }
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
